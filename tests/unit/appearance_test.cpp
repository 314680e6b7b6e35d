// The look the window takes for each choice and system setting, and text scaling.
#include "ui/appearance.h"

#include <gtest/gtest.h>

namespace brivel::ui {
namespace {

// Checks how stored and system values become a look, an appearance choice, a taskbar shade, a text
// scale and a font height. System settings are passed in as plain SystemLook values rather than
// set on the machine. Missing and out-of-range values are tested beside the valid ones, because
// they too must give a defined result.
TEST(Appearance, TheChoiceTheSystemAndHighContrastDecideTheLook) {
    using C = AppearanceChoice;
    struct Case {
        C choice;
        std::optional<uint32_t> apps;
        bool highContrast;
        Look want;
    };
    // Light and Dark are paired with the opposite app setting to show that they override it, and
    // high contrast is paired with each choice to show that it beats them all.
    const Case cases[] = {
        {C::FollowSystem, 1, false, Look::Light},
        {C::FollowSystem, 0, false, Look::Dark},
        {C::FollowSystem, std::nullopt, false, Look::Light},  // a system without the setting
        {C::FollowSystem, 7, false, Look::Light},             // any non-zero is light, as Windows reads it
        {C::Light, 0, false, Look::Light},
        {C::Dark, 1, false, Look::Dark},
        {C::Dark, std::nullopt, false, Look::Dark},
        {C::Light, 1, true, Look::HighContrast},
        {C::Dark, 0, true, Look::HighContrast},
        {C::FollowSystem, 0, true, Look::HighContrast},
    };
    for (const Case& c : cases) {
        // In the failure message 99 marks a missing setting; no row uses it as a value.
        EXPECT_EQ(ResolveLook(c.choice, SystemLook{.appsUseLightTheme = c.apps, .highContrast = c.highContrast}),
                  c.want)
            << "choice " << static_cast<int>(c.choice) << " apps " << c.apps.value_or(99) << " hc " << c.highContrast;
    }
}

TEST(Appearance, StoredChoicesOutsideTheKnownOnesFollowTheSystem) {
    EXPECT_EQ(AppearanceChoiceFromStored(std::nullopt), AppearanceChoice::FollowSystem);
    EXPECT_EQ(AppearanceChoiceFromStored(0), AppearanceChoice::FollowSystem);
    EXPECT_EQ(AppearanceChoiceFromStored(1), AppearanceChoice::Light);
    EXPECT_EQ(AppearanceChoiceFromStored(2), AppearanceChoice::Dark);
    EXPECT_EQ(AppearanceChoiceFromStored(3), AppearanceChoice::FollowSystem);
    EXPECT_EQ(AppearanceChoiceFromStored(0xFFFFFFFF), AppearanceChoice::FollowSystem);
}

TEST(Appearance, TheTrayIconFollowsTheTaskbar) {
    // With no value the taskbar counts as dark, whereas a missing app setting gives the light
    // look.
    EXPECT_FALSE(TaskbarIsLight(SystemLook{}));
    EXPECT_FALSE(TaskbarIsLight(SystemLook{.systemUsesLightTheme = 0}));
    EXPECT_TRUE(TaskbarIsLight(SystemLook{.systemUsesLightTheme = 1}));
    // The app mode is not the taskbar's.
    EXPECT_FALSE(TaskbarIsLight(SystemLook{.appsUseLightTheme = 1, .systemUsesLightTheme = 0}));
}

TEST(Appearance, TextScaleWithinWindowsRangeOnly) {
    // Both ends of 100 to 225 are accepted. A value outside falls back to 100 and is not clamped,
    // so 226 gives 100, not 225.
    const std::pair<std::optional<uint32_t>, int> stored[] = {
        {std::nullopt, 100}, {100, 100}, {150, 150}, {225, 225}, {99, 100}, {226, 100}, {0, 100}, {0xFFFFFFFF, 100}};
    for (const auto& [value, want] : stored) EXPECT_EQ(TextScalePercent(value), want) << value.value_or(0);
    EXPECT_EQ(ScaleFontHeight(-12, 100), -12);
    EXPECT_EQ(ScaleFontHeight(-12, 150), -18);
    // The half goes away from zero, so a negative height grows in size: -19.5 becomes -20, not
    // -19.
    EXPECT_EQ(ScaleFontHeight(-13, 150), -20);  // 19.5 rounds to 20
    EXPECT_EQ(ScaleFontHeight(-12, 225), -27);
    EXPECT_EQ(ScaleFontHeight(16, 225), 36);
    EXPECT_EQ(ScaleFontHeight(0, 225), 0);
}

}  // namespace
}  // namespace brivel::ui
