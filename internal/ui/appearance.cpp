// The look's rules: the user's choice over Windows' app mode, high contrast over both; text scaling.
#include "ui/appearance.h"

#include "tk/layout_math.h"

namespace brivel::ui {

AppearanceChoice AppearanceChoiceFromStored(std::optional<uint32_t> stored) {
    if (!stored || *stored > static_cast<uint32_t>(AppearanceChoice::Dark)) return AppearanceChoice::FollowSystem;
    return static_cast<AppearanceChoice>(*stored);
}

Look ResolveLook(AppearanceChoice choice, const SystemLook& system) {
    if (system.highContrast) return Look::HighContrast;
    switch (choice) {
        case AppearanceChoice::Light: return Look::Light;
        case AppearanceChoice::Dark: return Look::Dark;
        case AppearanceChoice::FollowSystem: break;
    }
    return system.appsUseLightTheme.value_or(1) == 0 ? Look::Dark : Look::Light;
}

bool TaskbarIsLight(const SystemLook& system) {
    return system.systemUsesLightTheme.value_or(0) != 0;
}

int TextScalePercent(std::optional<uint32_t> stored) {
    if (!stored || *stored < 100 || *stored > 225) return 100;
    return static_cast<int>(*stored);
}

int ScaleFontHeight(int pixels, int textScalePercent) {
    return tk::ScaleText(pixels, textScalePercent);  // the kit's rule, which makes every font
}

}  // namespace brivel::ui
