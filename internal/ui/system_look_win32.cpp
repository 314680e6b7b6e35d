// Windows' look settings: app and taskbar mode and text size from the user's registry, high
// contrast and its colours from the system.
#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/access_win32.h"
#include "platform/win32_util.h"
#include "ui/system_look.h"

namespace brivel::ui {
namespace {

SystemLookKeys& keys() {
    static SystemLookKeys k;
    return k;
}

// A DWORD value of the user's own key; absent, of another type or unreadable counts as not set.
std::optional<uint32_t> readDword(const std::wstring& subKey, const wchar_t* name) {
    win32::UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, platform::access::kUserKeyRead, key.put()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

}  // namespace

void SetSystemLookKeys(SystemLookKeys k) {
    keys() = std::move(k);
}

SystemLook readSystemLook() {
    SystemLook look;
    look.appsUseLightTheme = readDword(keys().personalize, L"AppsUseLightTheme");
    look.systemUsesLightTheme = readDword(keys().personalize, L"SystemUsesLightTheme");
    HIGHCONTRASTW hc{sizeof hc};
    look.highContrast =
        SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON);
    return look;
}

SystemColors readSystemColors() {
    return SystemColors{
        .window = GetSysColor(COLOR_WINDOW),
        .windowText = GetSysColor(COLOR_WINDOWTEXT),
        .highlight = GetSysColor(COLOR_HIGHLIGHT),
        .highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT),
        .grayText = GetSysColor(COLOR_GRAYTEXT),
        .buttonFace = GetSysColor(COLOR_BTNFACE),
        .hotLight = GetSysColor(COLOR_HOTLIGHT),
    };
}

int readTextScalePercent() {
    return TextScalePercent(readDword(keys().accessibility, L"TextScaleFactor"));
}

bool SettingChangeMayChangeLook(unsigned action, const std::wstring& area) {
    // "ImmersiveColorSet": the app or taskbar mode; SPI_SETHIGHCONTRAST: high contrast on or off;
    // SPI_SETNONCLIENTMETRICS / "WindowMetrics": what Windows sends along with a new text size.
    return area == L"ImmersiveColorSet" || area == L"WindowMetrics" || action == SPI_SETHIGHCONTRAST ||
           action == SPI_SETNONCLIENTMETRICS;
}

}  // namespace brivel::ui
