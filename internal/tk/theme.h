// The colours the kit paints in, by role, as the application hands them in at App::init; free of Win32.
#pragma once

#include <cstdint>

namespace brivel::tk {

// A COLORREF value (0x00BBGGRR).
using Color = uint32_t;
constexpr Color Rgb(uint32_t rrggbb) {
    return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

// "No colour" for the fill or the border of roundRect.
inline constexpr Color kNoColor = 0xFFFFFFFF;

// The face of every text the kit paints, its own controls' font included.
inline constexpr const char* kFace = "Microsoft YaHei UI";

// Each member names what the kit paints with it; the application decides the colours, so two
// roles may well share one.
struct Theme {
    Color card = 0;        // the surface painted controls sit on, and what they fill behind them
    Color cardBorder = 0;  // a card's outline (the builder's default card)
    Color cardShadow = 0;  // the shape a card with a shadow draws below itself
    Color inputBg = 0;     // fill of a field's frame, a select box and an unchecked check box
    Color inputBorder = 0;
    Color inputFocus = 0;  // an input's border while hovered, pressed or focused
    Color text = 0;        // the primary text of inputs and the text view
    Color textDim = 0;     // secondary text: labels, a check box's text, a select box's arrow
    Color textSelection = 0;  // behind selected text of the text view
    Color accent = 0;         // primary button (gradient start), a checked box, marks of a hovered input
    Color accentEnd = 0;      // the primary button's gradient end
    Color accentHover = 0;    // the primary button's gradient start while hovered
    Color accentDown = 0;     // the primary button's flat fill while pressed
    Color onAccent = 0;       // text and marks on the accent
    Color secondaryText = 0;  // a secondary button's text at rest
    Color secondaryBorder = 0;
    Color disabled = 0;  // fill and border of a disabled check box's square
    Color disabledText = 0;
    Color buttonDisabledBg = 0;  // a disabled button or input: fill, border, text
    Color buttonDisabledBorder = 0;
    Color buttonDisabledText = 0;
    Color selectedItem = 0;  // the select box popup's highlighted entry
};

// The theme App::init was given (every member 0 before that). GUI thread only.
const Theme& CurrentTheme();

}  // namespace brivel::tk
