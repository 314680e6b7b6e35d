// The client's colours by role for each look (light, dark, the system's high contrast), and the
// contrast ratio that judges them.
#pragma once

#include <cstdint>
#include <vector>

namespace brivel::ui {

using PaletteColor = uint32_t;  // COLORREF layout, 0x00BBGGRR

// Every colour the window, the log window and the menus paint, by what it is for. The light look is
// the fixed palette of theme.h, entry for entry.
struct Palette {
    PaletteColor page, card, cardBorder, cardShadow;
    PaletteColor inputBg, inputBorder, inputFocus;
    PaletteColor text, textDim, textFaint;
    PaletteColor accent, accentEnd, accentHover, accentDown, onAccent;
    PaletteColor btnSecondaryText, btnSecondaryBorder;
    PaletteColor good, warn, bad;
    PaletteColor tableHead, tableHeadText, rowAlt, rowLine, selfRow, selfText, textSelection;
    PaletteColor textOnSelection;  // the light and dark looks keep the text's colour; high contrast does not
    PaletteColor disabled, disabledText, btnDisabledBg, btnDisabledBorder, btnDisabledText;
    PaletteColor dotOk, dotBusy, dotError, dotIdle;
    PaletteColor heroFrom, heroTo, heroStateText, heroSubtitle, heroInitialDot;
    bool gradients = true;    // off in high contrast: flat fills and no tints
    bool systemMenus = true;  // the system's popup menus fit (the light look); else they are drawn
};

// Each role's slot in the kit's colour table, in the order of Palette's members: the theme's
// names (theme.h) are these slots, so what is built with them follows a change of look.
enum PaletteSlot : uint16_t {
    kSlotPage,
    kSlotCard,
    kSlotCardBorder,
    kSlotCardShadow,
    kSlotInputBg,
    kSlotInputBorder,
    kSlotInputFocus,
    kSlotText,
    kSlotTextDim,
    kSlotTextFaint,
    kSlotAccent,
    kSlotAccentEnd,
    kSlotAccentHover,
    kSlotAccentDown,
    kSlotOnAccent,
    kSlotBtnSecondaryText,
    kSlotBtnSecondaryBorder,
    kSlotGood,
    kSlotWarn,
    kSlotBad,
    kSlotTableHead,
    kSlotTableHeadText,
    kSlotRowAlt,
    kSlotRowLine,
    kSlotSelfRow,
    kSlotSelfText,
    kSlotTextSelection,
    kSlotTextOnSelection,
    kSlotDisabled,
    kSlotDisabledText,
    kSlotBtnDisabledBg,
    kSlotBtnDisabledBorder,
    kSlotBtnDisabledText,
    kSlotDotOk,
    kSlotDotBusy,
    kSlotDotError,
    kSlotDotIdle,
    kSlotHeroFrom,
    kSlotHeroTo,
    kSlotHeroStateText,
    kSlotHeroSubtitle,
    kSlotHeroInitialDot,
    kSlotCount
};

// The palette as the kit's colour table, entry by slot.
[[nodiscard]] std::vector<PaletteColor> ColorTable(const Palette& palette);

// The palette the windows paint in now (the light one until a look is applied). GUI thread only.
[[nodiscard]] const Palette& ActivePalette();
void SetActivePalette(const Palette& palette);

// The system colours a high-contrast theme sets (GetSysColor), in COLORREF layout.
struct SystemColors {
    PaletteColor window, windowText, highlight, highlightText, grayText, buttonFace, hotLight;
};

enum class Look { Light, Dark, HighContrast };

[[nodiscard]] const Palette& LightPalette();
[[nodiscard]] const Palette& DarkPalette();
// Every role from the system's colours: no gradients, no tints.
[[nodiscard]] Palette HighContrastPalette(const SystemColors& sys);

// WCAG 2.1 contrast ratio of two colours, from 1 (same luminance) to 21 (black on white).
[[nodiscard]] double ContrastRatio(PaletteColor a, PaletteColor b);

}  // namespace brivel::ui
