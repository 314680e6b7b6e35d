// The client's fixed palette, as COLORREF values (0x00BBGGRR); each name is a role.
#pragma once

#include <cstdint>

namespace brivel::ui {

using Color = uint32_t;
constexpr Color Rgb(uint32_t rrggbb) {
    return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}
// The face of every text the client paints.
inline constexpr const char* kFace = "Microsoft YaHei UI";

// "No colour" for the fill or the border of roundRect.
inline constexpr Color kNoColor = 0xFFFFFFFF;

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

}  // namespace brivel::ui
