// The client's fixed palette, as COLORREF values (0x00BBGGRR), each name a role, and the kit's theme made from it.
#pragma once

#include "tk/theme.h"

namespace brivel::ui {

using tk::Color;
using tk::kFace;
using tk::kNoColor;
using tk::Rgb;

inline constexpr Color colBg = Rgb(0xF3F4F8);
inline constexpr Color colCard = Rgb(0xFFFFFF);
inline constexpr Color colCardBorder = Rgb(0xE7E9F2);
inline constexpr Color colCardShadow = Rgb(0xE9EBF4);
inline constexpr Color colInputBg = Rgb(0xFFFFFF);
inline constexpr Color colInputBorder = Rgb(0xDDE0F0);
inline constexpr Color colInputFocus = Rgb(0x6D5BF3);
inline constexpr Color colText = Rgb(0x23263B);
inline constexpr Color colTextDim = Rgb(0x7A7F99);
inline constexpr Color colTextFaint = Rgb(0xA5A9C0);
inline constexpr Color colAccent = Rgb(0x4F46E5);
inline constexpr Color colAccentEnd = Rgb(0x8B5CF6);
inline constexpr Color colAccentHover = Rgb(0x6358EE);
inline constexpr Color colAccentDown = Rgb(0x433DCA);
inline constexpr Color colOnAccent = Rgb(0xFFFFFF);
inline constexpr Color colBtnSecondaryText = Rgb(0x4B4F6B);
inline constexpr Color colGood = Rgb(0x10B981);
inline constexpr Color colWarn = Rgb(0xF59E0B);
inline constexpr Color colBad = Rgb(0xEF4444);
inline constexpr Color colTableHead = Rgb(0xF4F4FB);
inline constexpr Color colTableHeadText = Rgb(0x7A7F99);
inline constexpr Color colRowAlt = Rgb(0xFAFAFF);
inline constexpr Color colRowLine = Rgb(0xF0F0F8);
inline constexpr Color colSelfRow = Rgb(0xEEF0FF);
inline constexpr Color colSelfText = Rgb(0x4F46E5);
// Selected text: the accent at a low alpha over the card, under the normal text colour.
inline constexpr Color colTextSelection = Rgb(0xD8D6F9);
inline constexpr Color colDisabled = Rgb(0xE8EAEF);
inline constexpr Color colDisabledText = Rgb(0xA8AEBC);
inline constexpr Color colBtnDisabledBg = Rgb(0xF5F6FA);
inline constexpr Color colBtnDisabledBorder = Rgb(0xE1E3EE);
inline constexpr Color colBtnDisabledText = Rgb(0xA5A9C0);
inline constexpr Color colBtnSecondaryBorder = Rgb(0xC9CDE0);
inline constexpr Color colDotOk = Rgb(0x34D399);
inline constexpr Color colDotBusy = Rgb(0xFBBF24);
inline constexpr Color colDotError = Rgb(0xFF6B6B);
inline constexpr Color colDotIdle = Rgb(0xD9D6FF);

// Fixed inside the hero panel, not theme entries.
inline constexpr Color kHeroStateText = Rgb(0xF2F2FF);
inline constexpr Color kHeroSubtitle = Rgb(0xE4E0FB);
inline constexpr Color kHeroInitialDot = Rgb(0xFFFFFF);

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
    return t;
}

}  // namespace brivel::ui
