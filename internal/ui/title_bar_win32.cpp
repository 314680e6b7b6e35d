// The dark title bar through DwmSetWindowAttribute, loaded from System32 for the call.
#include "ui/title_bar.h"

#include "platform/win32_util.h"

namespace brivel::ui {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE: 20 from Windows 10 20H1 on; the builds from 1809 to 1909 knew the
// same switch as 19.
constexpr DWORD kImmersiveDarkMode = 20;
constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;

}  // namespace

bool UseDarkTitleBar(HWND window, bool dark) {
    win32::UniqueModule dwm(LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!dwm) return false;
    using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    auto set =
        reinterpret_cast<SetAttributeFn>(reinterpret_cast<void*>(GetProcAddress(dwm.get(), "DwmSetWindowAttribute")));
    if (!set) return false;
    const BOOL on = dark ? TRUE : FALSE;
    if (SUCCEEDED(set(window, kImmersiveDarkMode, &on, sizeof on))) return true;
    return SUCCEEDED(set(window, kImmersiveDarkModeBefore20H1, &on, sizeof on));
}

}  // namespace brivel::ui
