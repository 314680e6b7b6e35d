// Opens the peer table's context menu in a running client window, as a right-click on its first
// row does, or the tray icon's menu as the keyboard opens it (demo screenshots of the menus).
//   brivel-peermenu WINDOW-TITLE          opens the table's
//   brivel-peermenu --tray WINDOW-TITLE   opens the tray's, anchored in the middle of the window
//   brivel-peermenu --close               closes an open menu, as Escape does
#include <windows.h>

#include <cstdio>
#include <string>

#include "tk/notify_icon.h"
#include "ui/window.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && !(argc == 3 && std::wstring(argv[1]) == L"--tray")) {
        std::fwprintf(stderr, L"usage: brivel-peermenu WINDOW-TITLE | --tray WINDOW-TITLE | --close\n");
        return 2;
    }
    if (std::wstring(argv[1]) == L"--close") {
        HWND menu = FindWindowW(L"#32768", nullptr);
        if (!menu) return 1;
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        return 0;
    }
    if (argc == 3) {
        // What the notification area sends for Shift+F10 on the icon: the icon's place (here the
        // window's middle, so the shot of the window shows the menu) and the icon's id, the
        // window's first and only one.
        HWND win = FindWindowW(nullptr, argv[2]);
        if (!win) {
            std::fwprintf(stderr, L"no window \"%ls\"\n", argv[2]);
            return 1;
        }
        RECT r{};
        GetWindowRect(win, &r);
        SetForegroundWindow(win);
        PostMessageW(win, brivel::tk::NotifyIcon::kCallbackMessage,
                     MAKEWPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2), MAKELPARAM(WM_CONTEXTMENU, 1));
        return 0;
    }
    HWND win = FindWindowW(nullptr, argv[1]);
    HWND table = win ? GetDlgItem(win, brivel::ui::kIdTable) : nullptr;
    if (!table) {
        // The table sits inside the window's cards: search the whole tree.
        struct Search {
            HWND found = nullptr;
        } s;
        if (win)
            EnumChildWindows(
                win,
                [](HWND h, LPARAM lp) -> BOOL {
                    if (GetDlgCtrlID(h) != brivel::ui::kIdTable) return TRUE;
                    reinterpret_cast<Search*>(lp)->found = h;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&s));
        table = s.found;
    }
    if (!table) {
        std::fwprintf(stderr, L"no peer table in \"%ls\"\n", argv[1]);
        return 1;
    }
    // The middle of the first row: below the 32-px header, in the host name's column.
    const UINT dpi = GetDpiForWindow(table) ? GetDpiForWindow(table) : 96;
    const LPARAM at = MAKELPARAM(MulDiv(200, dpi, 96), MulDiv(32 + 17, dpi, 96));
    SetForegroundWindow(win);
    PostMessageW(table, WM_RBUTTONDOWN, MK_RBUTTON, at);
    PostMessageW(table, WM_RBUTTONUP, 0, at);
    return 0;
}
