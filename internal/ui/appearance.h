// Which look the window takes: the user's choice ("外观: 跟随系统 / 浅色 / 深色"), Windows' app mode
// and high contrast; and how far Windows' text size setting scales the fonts.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/palette.h"

namespace brivel::ui {

// Kept as a number under HKCU\Software\Brivel "Appearance": 0 follow the system, 1 light, 2 dark.
enum class AppearanceChoice : uint32_t { FollowSystem = 0, Light = 1, Dark = 2 };

// The stored number, or following the system for one this version does not know.
[[nodiscard]] AppearanceChoice AppearanceChoiceFromStored(std::optional<uint32_t> stored);

// What Windows says, read each time it announces a change.
struct SystemLook {
    std::optional<uint32_t> appsUseLightTheme;     // Personalize\AppsUseLightTheme; absent on old systems
    std::optional<uint32_t> systemUsesLightTheme;  // Personalize\SystemUsesLightTheme: the taskbar's
    bool highContrast = false;                     // SPI_GETHIGHCONTRAST's HCF_HIGHCONTRASTON
};

// High contrast wins over every choice (the user's colours are an accessibility setting); then the
// user's choice; then the app mode, light when Windows does not say.
[[nodiscard]] Look ResolveLook(AppearanceChoice choice, const SystemLook& system);

// The tray icon's variant: for a dark taskbar unless Windows says the taskbar is light (the taskbar
// has been dark by default since it had a setting).
[[nodiscard]] bool TaskbarIsLight(const SystemLook& system);

// Accessibility\TextScaleFactor, in percent: 100 to 225; anything else counts as 100.
[[nodiscard]] int TextScalePercent(std::optional<uint32_t> stored);
// A font height in pixels scaled by the text size: rounded to the nearest pixel, never smaller.
[[nodiscard]] int ScaleFontHeight(int pixels, int textScalePercent);

}  // namespace brivel::ui
