// The light, dark and high-contrast palettes, and the WCAG contrast ratio.
#include "ui/palette.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "tk/theme.h"

namespace brivel::ui {

using tk::Rgb;

// The window's fixed palette: each colour as the window has always painted it.
const Palette& LightPalette() {
    static const Palette p{
        .page = Rgb(0xF3F4F8),
        .card = Rgb(0xFFFFFF),
        .cardBorder = Rgb(0xE7E9F2),
        .cardShadow = Rgb(0xE9EBF4),
        .inputBg = Rgb(0xFFFFFF),
        .inputBorder = Rgb(0xDDE0F0),
        .inputFocus = Rgb(0x6D5BF3),
        .text = Rgb(0x23263B),
        .textDim = Rgb(0x7A7F99),
        .textFaint = Rgb(0xA5A9C0),
        .accent = Rgb(0x4F46E5),
        .accentEnd = Rgb(0x8B5CF6),
        .accentHover = Rgb(0x6358EE),
        .accentDown = Rgb(0x433DCA),
        .onAccent = Rgb(0xFFFFFF),
        .btnSecondaryText = Rgb(0x4B4F6B),
        .btnSecondaryBorder = Rgb(0xC9CDE0),
        .good = Rgb(0x10B981),
        .warn = Rgb(0xF59E0B),
        .bad = Rgb(0xEF4444),
        .tableHead = Rgb(0xF4F4FB),
        .tableHeadText = Rgb(0x7A7F99),
        .rowAlt = Rgb(0xFAFAFF),
        .rowLine = Rgb(0xF0F0F8),
        .selfRow = Rgb(0xEEF0FF),
        .selfText = Rgb(0x4F46E5),
        // Selected text: the accent at a low alpha over the card, under the normal text colour.
        .textSelection = Rgb(0xD8D6F9),
        .textOnSelection = Rgb(0x23263B),
        .disabled = Rgb(0xE8EAEF),
        .disabledText = Rgb(0xA8AEBC),
        .btnDisabledBg = Rgb(0xF5F6FA),
        .btnDisabledBorder = Rgb(0xE1E3EE),
        .btnDisabledText = Rgb(0xA5A9C0),
        .dotOk = Rgb(0x34D399),
        .dotBusy = Rgb(0xFBBF24),
        .dotError = Rgb(0xFF6B6B),
        .dotIdle = Rgb(0xD9D6FF),
        .heroFrom = Rgb(0x4F46E5),
        .heroTo = Rgb(0x8B5CF6),
        .heroStateText = Rgb(0xF2F2FF),
        .heroSubtitle = Rgb(0xE4E0FB),
        .heroInitialDot = Rgb(0xFFFFFF),
    };
    return p;
}

// Derived from the light palette role by role: the same hues, surfaces dark and texts light, the
// hero's gradient deeper so that the state dots keep 3:1 on it and every text 4.5:1 on what it
// sits on (the palette test checks each pair).
const Palette& DarkPalette() {
    static const Palette p{
        .page = Rgb(0x15161E),
        .card = Rgb(0x1E1F2A),
        .cardBorder = Rgb(0x34364A),
        .cardShadow = Rgb(0x101118),
        .inputBg = Rgb(0x252736),
        .inputBorder = Rgb(0x70749A),
        .inputFocus = Rgb(0x9B8CFF),
        .text = Rgb(0xE9EAF3),
        .textDim = Rgb(0xA9ADC6),
        .textFaint = Rgb(0x9296B0),
        .accent = Rgb(0x5148E0),
        .accentEnd = Rgb(0x7C4FE0),
        .accentHover = Rgb(0x5E55EA),
        .accentDown = Rgb(0x453EC4),
        .onAccent = Rgb(0xFFFFFF),
        .btnSecondaryText = Rgb(0xC9CCE0),
        .btnSecondaryBorder = Rgb(0x70749A),
        .good = Rgb(0x34D399),
        .warn = Rgb(0xFBBF24),
        .bad = Rgb(0xF87171),
        .tableHead = Rgb(0x242634),
        .tableHeadText = Rgb(0xA9ADC6),
        .rowAlt = Rgb(0x212230),
        .rowLine = Rgb(0x34364A),
        .selfRow = Rgb(0x2A2850),
        .selfText = Rgb(0xB4ACFF),
        .textSelection = Rgb(0x3D3A78),
        .textOnSelection = Rgb(0xE9EAF3),
        .disabled = Rgb(0x2A2C38),
        .disabledText = Rgb(0x8A8EA6),
        .btnDisabledBg = Rgb(0x242632),
        .btnDisabledBorder = Rgb(0x4A4D62),
        .btnDisabledText = Rgb(0x8A8EA6),
        .dotOk = Rgb(0x34D399),
        .dotBusy = Rgb(0xFBBF24),
        .dotError = Rgb(0xFF6B6B),
        .dotIdle = Rgb(0xB9B4F5),
        .heroFrom = Rgb(0x3730A3),
        .heroTo = Rgb(0x5B21B6),
        .heroStateText = Rgb(0xF2F2FF),
        .heroSubtitle = Rgb(0xE4E0FB),
        .heroInitialDot = Rgb(0xFFFFFF),
        .systemMenus = false,
    };
    return p;
}

Palette HighContrastPalette(const SystemColors& s) {
    Palette p{};
    p.page = p.card = p.inputBg = p.tableHead = p.rowAlt = p.cardShadow = s.window;
    p.cardBorder = p.inputBorder = p.rowLine = p.btnSecondaryBorder = p.btnDisabledBorder = s.windowText;
    p.inputFocus = s.hotLight;  // the hovered or pressed field's border, as the system hot-tracks
    p.text = p.textDim = p.tableHeadText = p.btnSecondaryText = s.windowText;
    p.textFaint = p.disabledText = p.btnDisabledText = s.grayText;
    p.disabled = p.btnDisabledBg = s.buttonFace;
    // Buttons, the hero and the selection take the highlight pair: the one pair of a high-contrast
    // theme meant to be read on each other.
    p.accent = p.accentEnd = p.accentHover = p.accentDown = s.highlight;
    p.onAccent = p.heroStateText = p.heroSubtitle = p.heroInitialDot = s.highlightText;
    p.heroFrom = p.heroTo = s.highlight;
    p.selfRow = p.textSelection = s.highlight;
    p.selfText = p.textOnSelection = s.highlightText;
    p.good = p.warn = p.bad = s.windowText;
    // The dots sit on the hero (highlight); the state's text says what colour alone would.
    p.dotOk = p.dotBusy = p.dotError = p.dotIdle = s.highlightText;
    p.gradients = false;
    p.systemMenus = false;
    return p;
}

namespace {

// Palette's members in slot order.
constexpr PaletteColor Palette::*kSlotMembers[] = {
    &Palette::page,
    &Palette::card,
    &Palette::cardBorder,
    &Palette::cardShadow,
    &Palette::inputBg,
    &Palette::inputBorder,
    &Palette::inputFocus,
    &Palette::text,
    &Palette::textDim,
    &Palette::textFaint,
    &Palette::accent,
    &Palette::accentEnd,
    &Palette::accentHover,
    &Palette::accentDown,
    &Palette::onAccent,
    &Palette::btnSecondaryText,
    &Palette::btnSecondaryBorder,
    &Palette::good,
    &Palette::warn,
    &Palette::bad,
    &Palette::tableHead,
    &Palette::tableHeadText,
    &Palette::rowAlt,
    &Palette::rowLine,
    &Palette::selfRow,
    &Palette::selfText,
    &Palette::textSelection,
    &Palette::textOnSelection,
    &Palette::disabled,
    &Palette::disabledText,
    &Palette::btnDisabledBg,
    &Palette::btnDisabledBorder,
    &Palette::btnDisabledText,
    &Palette::dotOk,
    &Palette::dotBusy,
    &Palette::dotError,
    &Palette::dotIdle,
    &Palette::heroFrom,
    &Palette::heroTo,
    &Palette::heroStateText,
    &Palette::heroSubtitle,
    &Palette::heroInitialDot,
};
static_assert(std::size(kSlotMembers) == kSlotCount, "one member per slot");
static_assert(offsetof(Palette, gradients) == kSlotCount * sizeof(PaletteColor), "every colour member has a slot");

Palette& active() {
    static Palette p = LightPalette();
    return p;
}

}  // namespace

std::vector<PaletteColor> ColorTable(const Palette& palette) {
    std::vector<PaletteColor> table;
    table.reserve(kSlotCount);
    for (auto member : kSlotMembers) table.push_back(palette.*member);
    return table;
}

const Palette& ActivePalette() {
    return active();
}

void SetActivePalette(const Palette& palette) {
    active() = palette;
}

double ContrastRatio(PaletteColor a, PaletteColor b) {
    auto luminance = [](PaletteColor c) {
        auto channel = [](uint32_t v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel((c >> 16) & 0xFF);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace brivel::ui
