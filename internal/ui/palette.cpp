// The light, dark and high-contrast palettes, and the WCAG contrast ratio.
#include "ui/palette.h"

#include <algorithm>
#include <cmath>

#include "ui/theme.h"

namespace brivel::ui {

const Palette& LightPalette() {
    static const Palette p{
        .page = colBg, .card = colCard, .cardBorder = colCardBorder, .cardShadow = colCardShadow,
        .inputBg = colInputBg, .inputBorder = colInputBorder, .inputFocus = colInputFocus,
        .text = colText, .textDim = colTextDim, .textFaint = colTextFaint,
        .accent = colAccent, .accentEnd = colAccentEnd, .accentHover = colAccentHover,
        .accentDown = colAccentDown, .onAccent = colOnAccent,
        .btnSecondaryText = colBtnSecondaryText, .btnSecondaryBorder = colBtnSecondaryBorder,
        .good = colGood, .warn = colWarn, .bad = colBad,
        .tableHead = colTableHead, .tableHeadText = colTableHeadText, .rowAlt = colRowAlt,
        .rowLine = colRowLine, .selfRow = colSelfRow, .selfText = colSelfText,
        .textSelection = colTextSelection, .textOnSelection = colText,
        .disabled = colDisabled, .disabledText = colDisabledText, .btnDisabledBg = colBtnDisabledBg,
        .btnDisabledBorder = colBtnDisabledBorder, .btnDisabledText = colBtnDisabledText,
        .dotOk = colDotOk, .dotBusy = colDotBusy, .dotError = colDotError, .dotIdle = colDotIdle,
        .heroFrom = colAccent, .heroTo = colAccentEnd, .heroStateText = kHeroStateText,
        .heroSubtitle = kHeroSubtitle,
    };
    return p;
}

// Derived from the light palette role by role: the same hues, surfaces dark and texts light, the
// hero's gradient deeper so that the state dots keep 3:1 on it and every text 4.5:1 on what it
// sits on (the palette test checks each pair).
const Palette& DarkPalette() {
    static const Palette p{
        .page = Rgb(0x15161E), .card = Rgb(0x1E1F2A), .cardBorder = Rgb(0x34364A),
        .cardShadow = Rgb(0x101118),
        .inputBg = Rgb(0x252736), .inputBorder = Rgb(0x70749A), .inputFocus = Rgb(0x9B8CFF),
        .text = Rgb(0xE9EAF3), .textDim = Rgb(0xA9ADC6), .textFaint = Rgb(0x9296B0),
        .accent = Rgb(0x5148E0), .accentEnd = Rgb(0x7C4FE0), .accentHover = Rgb(0x5E55EA),
        .accentDown = Rgb(0x453EC4), .onAccent = Rgb(0xFFFFFF),
        .btnSecondaryText = Rgb(0xC9CCE0), .btnSecondaryBorder = Rgb(0x70749A),
        .good = Rgb(0x34D399), .warn = Rgb(0xFBBF24), .bad = Rgb(0xF87171),
        .tableHead = Rgb(0x242634), .tableHeadText = Rgb(0xA9ADC6), .rowAlt = Rgb(0x212230),
        .rowLine = Rgb(0x34364A), .selfRow = Rgb(0x2A2850), .selfText = Rgb(0xB4ACFF),
        .textSelection = Rgb(0x3D3A78), .textOnSelection = Rgb(0xE9EAF3),
        .disabled = Rgb(0x2A2C38), .disabledText = Rgb(0x8A8EA6), .btnDisabledBg = Rgb(0x242632),
        .btnDisabledBorder = Rgb(0x4A4D62), .btnDisabledText = Rgb(0x8A8EA6),
        .dotOk = Rgb(0x34D399), .dotBusy = Rgb(0xFBBF24), .dotError = Rgb(0xFF6B6B), .dotIdle = Rgb(0xB9B4F5),
        .heroFrom = Rgb(0x3730A3), .heroTo = Rgb(0x5B21B6), .heroStateText = Rgb(0xF2F2FF),
        .heroSubtitle = Rgb(0xE4E0FB),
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
    p.onAccent = p.heroStateText = p.heroSubtitle = s.highlightText;
    p.heroFrom = p.heroTo = s.highlight;
    p.selfRow = p.textSelection = s.highlight;
    p.selfText = p.textOnSelection = s.highlightText;
    p.good = p.warn = p.bad = s.windowText;
    // The dots sit on the hero (highlight); the state's text says what colour alone would.
    p.dotOk = p.dotBusy = p.dotError = p.dotIdle = s.highlightText;
    p.gradients = false;
    return p;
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
