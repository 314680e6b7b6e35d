// Applying the look: palette, the kit's colour table, repaint and the title bars of the thread's windows.
#include "ui/look.h"

#include <string>

#include "tk/toolkit.h"
#include "ui/client_look.h"
#include "ui/system_look.h"
#include "ui/title_bar.h"
#include "ui/user_prefs.h"

namespace brivel::ui {

Look CurrentLook() {
    return ResolveLook(appearancePref(), readSystemLook());
}

Palette PaletteFor(Look look) {
    switch (look) {
        case Look::Dark: return DarkPalette();
        case Look::HighContrast: return HighContrastPalette(readSystemColors());
        case Look::Light: break;
    }
    return LightPalette();
}

Look ApplyLook() {
    const Look look = CurrentLook();
    SetActivePalette(PaletteFor(look));
    tk::App::Get().changeLook(ClientLook());
    // The frames: only windows with a title bar of their own (not the kit's message window).
    const BOOL dark = look == Look::Dark;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM dark) -> BOOL {
            if (GetWindowLongPtrW(h, GWL_STYLE) & WS_CAPTION) UseDarkTitleBar(h, dark != 0);
            return TRUE;
        },
        dark);
    return look;
}

bool MayChangeLook(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SYSCOLORCHANGE || msg == WM_THEMECHANGED) return true;
    if (msg != WM_SETTINGCHANGE) return false;
    const auto* area = reinterpret_cast<const wchar_t*>(lp);
    return SettingChangeMayChangeLook(static_cast<unsigned>(wp), area ? std::wstring(area) : std::wstring());
}

}  // namespace brivel::ui
