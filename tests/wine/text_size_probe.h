// What the text-size tests set and read: Windows' text size in a test's own key, told to a window as
// Windows tells it, and the heights of fonts and windows.
#pragma once

#include <windows.h>

#include <string>

namespace brivel::testing {

// Writes TextScaleFactor (percent) under accessibilityKey in HKCU; false when it could not.
inline bool WriteTextScale(const std::wstring& accessibilityKey, DWORD percent) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, accessibilityKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(k, L"TextScaleFactor", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&percent),
                                   sizeof percent) == ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
}

// The setting changed while the window is open: written, then the message Windows sends with it.
inline bool ChangeTextScale(HWND window, const std::wstring& accessibilityKey, DWORD percent) {
    if (!WriteTextScale(accessibilityKey, percent)) return false;
    SendMessageW(window, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, reinterpret_cast<LPARAM>(L"WindowMetrics"));
    return true;
}

// A font's lfHeight (0 for no font).
inline LONG FontCharHeight(HFONT font) {
    LOGFONTW lf{};
    if (!font || !GetObjectW(font, sizeof lf, &lf)) return 0;
    return lf.lfHeight;
}

// The font's metrics as GDI measures them on a screen DC.
inline TEXTMETRICW FontMetrics(HFONT font) {
    TEXTMETRICW tm{};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm;
}

inline int RectHeight(const RECT& r) {
    return static_cast<int>(r.bottom - r.top);
}

inline int WindowHeight(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return RectHeight(r);
}

}  // namespace brivel::testing
