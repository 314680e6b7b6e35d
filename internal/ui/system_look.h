// What Windows says about the look, read from the user's registry and the system's settings.
#pragma once

#include <string>

#include "ui/appearance.h"
#include "ui/palette.h"

namespace brivel::ui {

// The app mode, the taskbar's mode and high contrast; read again at each announced change.
SystemLook readSystemLook();
// The colours of the system's high-contrast theme (GetSysColor).
SystemColors readSystemColors();
// "Make text bigger", in percent (100 unless set within 100 to 225).
int readTextScalePercent();
// Whether a WM_SETTINGCHANGE (its wParam and its lParam's text) or a WM_SYSCOLORCHANGE may have
// changed one of them: the window reads them again and repaints.
bool SettingChangeMayChangeLook(unsigned action, const std::wstring& area);

// Where Windows keeps the values under HKEY_CURRENT_USER (tests point them at a scratch key).
struct SystemLookKeys {
    std::wstring personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    std::wstring accessibility = L"Software\\Microsoft\\Accessibility";
};
void SetSystemLookKeys(SystemLookKeys keys);

}  // namespace brivel::ui
