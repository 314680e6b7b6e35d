// The client's colours by role, as slots of the kit's colour table, and the kit's theme made from them.
#pragma once

#include "tk/theme.h"
#include "ui/palette.h"

namespace brivel::ui {

using tk::Color;
using tk::kFace;
using tk::kNoColor;
using tk::Rgb;

// Each name is a role's slot: the colour it stands for is the active look's (palette.cpp; the
// light look is the window's fixed palette).
inline constexpr Color colBg = tk::ColorSlot(kSlotPage);
inline constexpr Color colCard = tk::ColorSlot(kSlotCard);
inline constexpr Color colCardBorder = tk::ColorSlot(kSlotCardBorder);
inline constexpr Color colCardShadow = tk::ColorSlot(kSlotCardShadow);
inline constexpr Color colInputBg = tk::ColorSlot(kSlotInputBg);
inline constexpr Color colInputBorder = tk::ColorSlot(kSlotInputBorder);
inline constexpr Color colInputFocus = tk::ColorSlot(kSlotInputFocus);
inline constexpr Color colText = tk::ColorSlot(kSlotText);
inline constexpr Color colTextDim = tk::ColorSlot(kSlotTextDim);
inline constexpr Color colTextFaint = tk::ColorSlot(kSlotTextFaint);
inline constexpr Color colAccent = tk::ColorSlot(kSlotAccent);
inline constexpr Color colAccentEnd = tk::ColorSlot(kSlotAccentEnd);
inline constexpr Color colAccentHover = tk::ColorSlot(kSlotAccentHover);
inline constexpr Color colAccentDown = tk::ColorSlot(kSlotAccentDown);
inline constexpr Color colOnAccent = tk::ColorSlot(kSlotOnAccent);
inline constexpr Color colBtnSecondaryText = tk::ColorSlot(kSlotBtnSecondaryText);
inline constexpr Color colGood = tk::ColorSlot(kSlotGood);
inline constexpr Color colWarn = tk::ColorSlot(kSlotWarn);
inline constexpr Color colBad = tk::ColorSlot(kSlotBad);
inline constexpr Color colTableHead = tk::ColorSlot(kSlotTableHead);
inline constexpr Color colTableHeadText = tk::ColorSlot(kSlotTableHeadText);
inline constexpr Color colRowAlt = tk::ColorSlot(kSlotRowAlt);
inline constexpr Color colRowLine = tk::ColorSlot(kSlotRowLine);
inline constexpr Color colSelfRow = tk::ColorSlot(kSlotSelfRow);
inline constexpr Color colSelfText = tk::ColorSlot(kSlotSelfText);
inline constexpr Color colTextSelection = tk::ColorSlot(kSlotTextSelection);
inline constexpr Color colTextOnSelection = tk::ColorSlot(kSlotTextOnSelection);
inline constexpr Color colDisabled = tk::ColorSlot(kSlotDisabled);
inline constexpr Color colDisabledText = tk::ColorSlot(kSlotDisabledText);
inline constexpr Color colBtnDisabledBg = tk::ColorSlot(kSlotBtnDisabledBg);
inline constexpr Color colBtnDisabledBorder = tk::ColorSlot(kSlotBtnDisabledBorder);
inline constexpr Color colBtnDisabledText = tk::ColorSlot(kSlotBtnDisabledText);
inline constexpr Color colBtnSecondaryBorder = tk::ColorSlot(kSlotBtnSecondaryBorder);
inline constexpr Color colDotOk = tk::ColorSlot(kSlotDotOk);
inline constexpr Color colDotBusy = tk::ColorSlot(kSlotDotBusy);
inline constexpr Color colDotError = tk::ColorSlot(kSlotDotError);
inline constexpr Color colDotIdle = tk::ColorSlot(kSlotDotIdle);
inline constexpr Color colHeroFrom = tk::ColorSlot(kSlotHeroFrom);
inline constexpr Color colHeroTo = tk::ColorSlot(kSlotHeroTo);

// Inside the hero panel, on its gradient.
inline constexpr Color kHeroStateText = tk::ColorSlot(kSlotHeroStateText);
inline constexpr Color kHeroSubtitle = tk::ColorSlot(kSlotHeroSubtitle);
inline constexpr Color kHeroInitialDot = tk::ColorSlot(kSlotHeroInitialDot);

// The palette as the kit's roles, handed to it at App::init: the kit paints what the client
// painted with these names before the kit had roles of its own.
inline tk::Theme ClientTheme() {
    tk::Theme t;
    t.card = colCard;
    t.cardBorder = colCardBorder;
    t.cardShadow = colCardShadow;
    t.inputBg = colInputBg;
    t.inputBorder = colInputBorder;
    t.inputFocus = colInputFocus;
    t.text = colText;
    t.textDim = colTextDim;
    t.textSelection = colTextSelection;
    t.accent = colAccent;
    t.accentEnd = colAccentEnd;
    t.accentHover = colAccentHover;
    t.accentDown = colAccentDown;
    t.onAccent = colOnAccent;
    t.secondaryText = colBtnSecondaryText;
    t.secondaryBorder = colBtnSecondaryBorder;
    t.disabled = colDisabled;
    t.disabledText = colDisabledText;
    t.buttonDisabledBg = colBtnDisabledBg;
    t.buttonDisabledBorder = colBtnDisabledBorder;
    t.buttonDisabledText = colBtnDisabledText;
    t.selectedItem = colSelfRow;
    t.selectedItemText = colTextOnSelection;
    t.drawnMenus = !ActivePalette().systemMenus;
    return t;
}

}  // namespace brivel::ui
