// Console output and Ctrl+C / Ctrl+Break on Windows.
#include "platform/console.h"

#include <windows.h>

#include "platform/win32_util.h"

namespace brivel::platform {
namespace {

void write(DWORD which, std::string_view text) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        const std::wstring w = win32::Widen(text);
        DWORD put = 0;
        WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &put, nullptr);
        return;
    }
    // Redirected: the bytes are UTF-8 as they stand.
    DWORD put = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

HANDLE interruptEvent() {
    static HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return ev;
}

BOOL WINAPI onConsoleEvent(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        SetEvent(interruptEvent());
        return TRUE;
    }
    return FALSE;  // close, log-off, shutdown: the default handling ends the process
}

}  // namespace

void PrintOut(std::string_view text) {
    write(STD_OUTPUT_HANDLE, text);
}
void PrintErr(std::string_view text) {
    write(STD_ERROR_HANDLE, text);
}

void CatchInterrupts() {
    interruptEvent();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void WaitForInterrupt() {
    CatchInterrupts();
    WaitForSingleObject(interruptEvent(), INFINITE);
}

}  // namespace brivel::platform
