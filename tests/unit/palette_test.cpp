// The looks' palettes: every text and every state dot or control outline readable on what it is
// painted on (WCAG 2.1: 4.5:1 for text, 3:1 for the graphics that carry meaning).
#include "ui/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "ui/theme.h"

namespace brivel::ui {
namespace {

// One rule of the table: a foreground role, the background role it is painted on, and the lowest
// contrast ratio allowed. The roles are pointers to members, so the same table can be checked
// against whichever palette is handed in.
struct Pair {
    const char* what;
    PaletteColor Palette::*fg;
    PaletteColor Palette::*bg;
    double least;
};

constexpr double kText = 4.5, kGraphic = 3.0;

// What is painted on what, in the window, the log window and the menus.
const Pair kPairs[] = {
    {"text on card", &Palette::text, &Palette::card, kText},
    {"text on page", &Palette::text, &Palette::page, kText},
    {"text on alternate row", &Palette::text, &Palette::rowAlt, kText},
    {"text in a field", &Palette::text, &Palette::inputBg, kText},
    {"text on selection", &Palette::textOnSelection, &Palette::textSelection, kText},
    {"muted text on card", &Palette::textDim, &Palette::card, kText},
    {"muted text on alternate row", &Palette::textDim, &Palette::rowAlt, kText},
    {"faint text on card", &Palette::textFaint, &Palette::card, kText},
    {"table head text", &Palette::tableHeadText, &Palette::tableHead, kText},
    {"own row's text", &Palette::selfText, &Palette::selfRow, kText},
    {"secondary button text", &Palette::btnSecondaryText, &Palette::card, kText},
    {"button text on accent", &Palette::onAccent, &Palette::accent, kText},
    {"button text on hover", &Palette::onAccent, &Palette::accentHover, kText},
    {"button text pressed", &Palette::onAccent, &Palette::accentDown, kText},
    {"disabled button text", &Palette::btnDisabledText, &Palette::btnDisabledBg, kText},
    {"disabled text on card", &Palette::disabledText, &Palette::card, kText},
    {"good on card", &Palette::good, &Palette::card, kText},
    {"warning on card", &Palette::warn, &Palette::card, kText},
    {"error on card", &Palette::bad, &Palette::card, kText},
    {"hero title on its start", &Palette::onAccent, &Palette::heroFrom, kText},
    {"hero state on its end", &Palette::heroStateText, &Palette::heroTo, kText},
    {"hero subtitle on its end", &Palette::heroSubtitle, &Palette::heroTo, kText},
    {"connected dot on the hero", &Palette::dotOk, &Palette::heroFrom, kGraphic},
    {"busy dot on the hero", &Palette::dotBusy, &Palette::heroFrom, kGraphic},
    {"error dot on the hero", &Palette::dotError, &Palette::heroFrom, kGraphic},
    {"idle dot on the hero", &Palette::dotIdle, &Palette::heroFrom, kGraphic},
    {"connected dot on the hero's end", &Palette::dotOk, &Palette::heroTo, kGraphic},
    {"error dot on the hero's end", &Palette::dotError, &Palette::heroTo, kGraphic},
    {"field outline", &Palette::inputBorder, &Palette::card, kGraphic},
    {"hovered field outline", &Palette::inputFocus, &Palette::card, kGraphic},
    {"secondary button outline", &Palette::btnSecondaryBorder, &Palette::card, kGraphic},
};

// Measures each pair of kPairs in one palette. The look's name only labels failures, which tells
// the black and white high-contrast runs apart.
void expectReadable(const Palette& p, const char* look) {
    for (const Pair& pair : kPairs) {
        // The member access binds tighter than .*, so this reads p.*(pair.fg). A ratio exactly at
        // the limit passes, and EXPECT rather than ASSERT lets one run report every pair that
        // falls short.
        EXPECT_GE(ContrastRatio(p.*pair.fg, p.*pair.bg), pair.least) << look << ": " << pair.what;
    }
}

TEST(Palette, ContrastRatioMatchesTheWcagFormula) {
    // The two ends of the scale: white has luminance 1 and black 0, so the ratio is (1 + 0.05) /
    // (0 + 0.05) = 21.
    EXPECT_DOUBLE_EQ(ContrastRatio(Rgb(0x000000), Rgb(0xFFFFFF)), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(Rgb(0x777777), Rgb(0x777777)), 1.0);
    // 0x76 is 118 / 255 = 0.463, which linearises to a luminance of about 0.181, and 1.05 / 0.231
    // gives 4.54.
    EXPECT_NEAR(ContrastRatio(Rgb(0x767676), Rgb(0xFFFFFF)), 4.54, 0.01);  // the lightest grey with 4.5:1 on white
    // The lighter colour goes on top of the fraction whichever argument it is, so text and
    // background may be passed in either order.
    EXPECT_DOUBLE_EQ(ContrastRatio(Rgb(0x23263B), Rgb(0xF3F4F8)), ContrastRatio(Rgb(0xF3F4F8), Rgb(0x23263B)));
    // Channels in COLORREF order: pure blue is darker than pure red.
    EXPECT_GT(ContrastRatio(Rgb(0x0000FF), Rgb(0xFFFFFF)), ContrastRatio(Rgb(0xFF0000), Rgb(0xFFFFFF)));
}

TEST(Palette, DarkKeepsEveryTextAndMarkReadable) {
    expectReadable(DarkPalette(), "dark");
}

// The light look is the window's fixed palette, and the names the window paints with index it.
TEST(Palette, LightIsTheFixedPaletteAndTheNamesAreItsSlots) {
    // These colours are pinned by value, so a deliberate change to the light look has to be made
    // here as well.
    const Palette& p = LightPalette();
    EXPECT_EQ(p.page, Rgb(0xF3F4F8));
    EXPECT_EQ(p.card, Rgb(0xFFFFFF));
    EXPECT_EQ(p.accent, Rgb(0x4F46E5));
    // Compared with the accent instead of a number: the hero's start has to follow the accent when
    // that changes.
    EXPECT_EQ(p.heroFrom, p.accent);
    EXPECT_EQ(p.heroTo, Rgb(0x8B5CF6));
    EXPECT_EQ(p.dotIdle, Rgb(0xD9D6FF));
    EXPECT_EQ(p.heroSubtitle, Rgb(0xE4E0FB));
    EXPECT_TRUE(p.gradients);

    // Resolve takes no palette and looks names up in the table installed last, so this has to come
    // before the lookups below.
    tk::SetColorTable(ColorTable(LightPalette()));
    const std::pair<Color, PaletteColor> named[] = {{colBg, p.page},
                                                    {colCard, p.card},
                                                    {colText, p.text},
                                                    {colTextDim, p.textDim},
                                                    {colAccent, p.accent},
                                                    {colAccentEnd, p.accentEnd},
                                                    {colBad, p.bad},
                                                    {colDotBusy, p.dotBusy},
                                                    {colSelfText, p.selfText},
                                                    {colHeroTo, p.heroTo},
                                                    {kHeroSubtitle, p.heroSubtitle},
                                                    {colBtnDisabledText, p.btnDisabledText},
                                                    {kHeroInitialDot, p.heroInitialDot}};
    for (const auto& [name, value] : named) EXPECT_EQ(tk::Resolve(name), value) << std::hex << name;
    // The same name now has to give the dark card: switching looks means swapping the table, while
    // the names used for painting stay as they are.
    tk::SetColorTable(ColorTable(DarkPalette()));
    EXPECT_EQ(tk::Resolve(colCard), DarkPalette().card);
    EXPECT_EQ(tk::Resolve(Rgb(0x123456)), Rgb(0x123456)) << "a plain colour stays itself";
    EXPECT_EQ(tk::Resolve(tk::ColorSlot(kSlotCount + 5)), 0u) << "a slot the table lacks is black";
    // The table is not tied to an object of this test and would outlive it, so it is emptied to
    // keep the dark one from reaching whatever runs next.
    tk::SetColorTable({});
}

// The system's own high-contrast themes, as Windows sets their colours.
TEST(Palette, HighContrastTakesEveryColourFromTheSystem) {
    // Window, button face and highlighted text are all black here, so these seven fields hold five
    // distinct colours.
    const SystemColors black{.window = Rgb(0x000000),
                             .windowText = Rgb(0xFFFFFF),
                             .highlight = Rgb(0x1AEBFF),
                             .highlightText = Rgb(0x000000),
                             .grayText = Rgb(0x3FF23F),
                             .buttonFace = Rgb(0x000000),
                             .hotLight = Rgb(0xFFFF00)};
    // Window and text swap values against the black theme. A role fixed to white would have 21:1
    // on the black window but only 1:1 on this one.
    const SystemColors white{.window = Rgb(0xFFFFFF),
                             .windowText = Rgb(0x000000),
                             .highlight = Rgb(0x37006E),
                             .highlightText = Rgb(0xFFFFFF),
                             .grayText = Rgb(0x600000),
                             .buttonFace = Rgb(0xFFFFFF),
                             .hotLight = Rgb(0x00009F)};
    for (const auto& [name, sys] : {std::pair{"black", black}, std::pair{"white", white}}) {
        const Palette p = HighContrastPalette(sys);
        EXPECT_FALSE(p.gradients) << name;
        // With both ends equal the hero is one flat colour, so pairs measured against its start
        // and its end share a background.
        EXPECT_EQ(p.heroFrom, p.heroTo) << name;
        const PaletteColor fromSystem[] = {sys.window,   sys.windowText, sys.highlight, sys.highlightText,
                                           sys.grayText, sys.buttonFace, sys.hotLight};
        // Reads the palette as an array of colours, which relies on the colour members standing
        // first, side by side, with no member of another type among them.
        const auto* first = reinterpret_cast<const PaletteColor*>(&p);
        // The bytes ahead of gradients divided by the size of one colour give the number of roles:
        // with 4-byte colours and the flag at byte 160, that would be 40. A colour added before
        // the flag is covered by itself; one placed after it is not looked at.
        const size_t roles = offsetof(Palette, gradients) / sizeof(PaletteColor);
        for (size_t i = 0; i < roles; ++i) {
            // Only membership is tested, not which system colour a role takes. The index in the
            // message counts from 0 in the order Palette declares its members.
            EXPECT_NE(std::find(std::begin(fromSystem), std::end(fromSystem), first[i]), std::end(fromSystem))
                << name << ": role " << i << " is not a system colour";
        }
        // Coming from the system is not enough: text and background could both be the window
        // colour and pass the loop above, yet have a ratio of 1.
        expectReadable(p, name);
    }
}

}  // namespace
}  // namespace brivel::ui
