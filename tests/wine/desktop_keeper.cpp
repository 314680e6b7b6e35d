// Test infrastructure: keeps Wine's desktop process alive for a whole test run. Wine closes the
// desktop a moment after its last user has gone, and the next program that touches a window then
// starts a new desktop process that inherits that program's output handles, so a test reading the
// program's output would wait for the end of a stream that never ends. scripts/test starts this
// once, with nowhere to write, before the tests.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = inst;
    wc.lpszClassName = L"BrivelDesktopKeeper";
    RegisterClassW(&wc);
    // A hidden top-level window: enough to be a user of the desktop.
    CreateWindowW(wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, inst, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
