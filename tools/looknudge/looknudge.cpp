// Switches the look Windows announces, as the Settings app does, for the demo's dark and
// high-contrast screenshots: the app mode in the user's registry, or high contrast with the system
// colours of the "High Contrast Black" theme; then tells every window.
//   brivel-looknudge dark | light | contrast | plain
// "plain" ends high contrast and gives the system colours back as they were before "contrast".
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

const wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t kSaved[] = L"Software\\BrivelDemo\\SavedColors";

constexpr int kElements[] = {COLOR_WINDOW,   COLOR_WINDOWTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT,
                             COLOR_GRAYTEXT, COLOR_BTNFACE,    COLOR_HOTLIGHT};
// High Contrast Black, as Windows sets it.
constexpr COLORREF kBlack[] = {RGB(0, 0, 0),          RGB(255, 255, 255), RGB(0x1A, 0xEB, 0xFF), RGB(0, 0, 0),
                               RGB(0x3F, 0xF2, 0x3F), RGB(0, 0, 0),       RGB(0xFF, 0xFF, 0x00)};
constexpr int kCount = sizeof kElements / sizeof kElements[0];

void announce(UINT action, const wchar_t* area) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, action, reinterpret_cast<LPARAM>(area), SMTO_ABORTIFHUNG,
                        5000, &result);
}

bool setAppMode(DWORD light) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc =
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&light), sizeof light);
    RegCloseKey(key);
    announce(0, L"ImmersiveColorSet");
    return rc == ERROR_SUCCESS;
}

bool setContrast(bool on) {
    COLORREF colors[kCount];
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSaved, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    if (on) {
        for (int i = 0; i < kCount; ++i) colors[i] = GetSysColor(kElements[i]);
        RegSetValueExW(key, L"Colors", 0, REG_BINARY, reinterpret_cast<const BYTE*>(colors), sizeof colors);
    } else {
        DWORD size = sizeof colors, type = 0;
        if (RegQueryValueExW(key, L"Colors", nullptr, &type, reinterpret_cast<BYTE*>(colors), &size) != ERROR_SUCCESS ||
            size != sizeof colors) {
            RegCloseKey(key);
            return false;
        }
    }
    RegCloseKey(key);
    HIGHCONTRASTW hc{sizeof hc};
    hc.dwFlags = on ? HCF_HIGHCONTRASTON : 0;
    const bool set = SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof hc, &hc, SPIF_SENDCHANGE) != FALSE;
    SetSysColors(kCount, kElements, on ? kBlack : colors);
    announce(SPI_SETHIGHCONTRAST, L"");
    return set;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"dark") == 0) return setAppMode(0) ? 0 : 1;
    if (argc == 2 && std::wcscmp(argv[1], L"light") == 0) return setAppMode(1) ? 0 : 1;
    if (argc == 2 && std::wcscmp(argv[1], L"contrast") == 0) return setContrast(true) ? 0 : 1;
    if (argc == 2 && std::wcscmp(argv[1], L"plain") == 0) return setContrast(false) ? 0 : 1;
    std::fwprintf(stderr, L"usage: brivel-looknudge dark | light | contrast | plain\n");
    return 2;
}
