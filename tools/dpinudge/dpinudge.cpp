// Tells a running program's window it moved to a monitor of another scale, as Windows does when a
// per-monitor aware window crosses monitors (demo screenshots at 150 %).
//   brivel-dpinudge WINDOW-TITLE DPI
// The suggested rectangle (the window's own, scaled from its current DPI) is written into the
// target process, since a pointer in this message does not cross the process boundary by itself.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "platform/win32_util.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fwprintf(stderr, L"usage: brivel-dpinudge WINDOW-TITLE DPI\n");
        return 2;
    }
    const int dpi = _wtoi(argv[2]);
    HWND win = FindWindowW(nullptr, argv[1]);
    if (!win || dpi < 96 || dpi > 480) {
        std::fwprintf(stderr, L"no window \"%ls\" or a DPI out of range\n", argv[1]);
        return 1;
    }
    RECT rc{};
    GetWindowRect(win, &rc);
    const UINT from = GetDpiForWindow(win) ? GetDpiForWindow(win) : 96;
    RECT suggested{rc.left, rc.top, rc.left + MulDiv(rc.right - rc.left, dpi, static_cast<int>(from)),
                   rc.top + MulDiv(rc.bottom - rc.top, dpi, static_cast<int>(from))};
    DWORD pid = 0;
    GetWindowThreadProcessId(win, &pid);
    const brivel::win32::UniqueHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid));
    if (!process) return 1;
    void* remote = VirtualAllocEx(process.get(), nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    int code = 1;
    if (remote && WriteProcessMemory(process.get(), remote, &suggested, sizeof suggested, nullptr)) {
        DWORD_PTR result = 0;
        if (SendMessageTimeoutW(win, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote),
                                SMTO_ABORTIFHUNG, 10000, &result))
            code = 0;
    }
    if (remote) VirtualFreeEx(process.get(), remote, 0, MEM_RELEASE);
    return code;
}
