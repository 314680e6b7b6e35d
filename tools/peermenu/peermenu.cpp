// Opens the peer table's context menu in a running client window, as a right-click on its first
// row does (demo screenshot of the menu).
//   brivel-peermenu WINDOW-TITLE     opens it
//   brivel-peermenu --close          closes an open menu, as Escape does
#include <windows.h>

#include <cstdio>
#include <string>

#include "ui/window.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fwprintf(stderr, L"usage: brivel-peermenu WINDOW-TITLE | --close\n");
        return 2;
    }
    if (std::wstring(argv[1]) == L"--close") {
        HWND menu = FindWindowW(L"#32768", nullptr);
        if (!menu) return 1;
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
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
