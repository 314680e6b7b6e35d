// The colours the kit paints in, by role, as the application hands them in at App::init; free of Win32.
#pragma once

#include <cstdint>
#include <vector>

namespace brivel::tk {

// A COLORREF value (0x00BBGGRR).
using Color = uint32_t;
constexpr Color Rgb(uint32_t rrggbb) {
    return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

// "No colour" for the fill or the border of roundRect.
inline constexpr Color kNoColor = 0xFFFFFFFF;

// A colour may name a slot of the application's colour table instead of giving an RGB value, as
// Win32's PALETTEINDEX names a palette entry: the high byte tags it, the low word is the slot. What
// the application builds with slots follows a new table (a dark look, high contrast) at the next
// paint, without being built again. Every place that hands a colour to GDI resolves it first.
inline constexpr Color kColorSlotTag = 0x04000000;
constexpr Color ColorSlot(uint16_t slot) {
    return kColorSlotTag | slot;
}
constexpr bool IsColorSlot(Color c) {
    return (c & 0xFF000000) == kColorSlotTag;
}
// The RGB value a colour stands for now: a slot's entry of the current table (black for a slot the
// table does not have), any other colour itself. GUI thread only.
Color Resolve(Color c);
// Replaces the table that slots index. GUI thread only; App::setColors repaints the windows too.
void SetColorTable(std::vector<Color> table);
// Changes with every new table: what caches a resolved colour (a brush) makes it again.
uint64_t ColorTableGeneration();

// The face of every text the kit paints, its own controls' font included.
inline constexpr const char* kFace = "Microsoft YaHei UI";
// The size the painted controls (buttons, check boxes, select boxes, menus) write their labels in.
inline constexpr int kControlPoints = 9;

// Each member names what the kit paints with it; the application decides the colours, so two
// roles may well share one.
struct Theme {
    Color card = 0;        // the surface painted controls sit on, and what they fill behind them
    Color cardBorder = 0;  // a card's outline (the builder's default card)
    Color cardShadow = 0;  // the shape a card with a shadow draws below itself
    Color inputBg = 0;     // fill of a field's frame, a select box and an unchecked check box
    Color inputBorder = 0;
    Color inputFocus = 0;     // an input's border while hovered, pressed or focused
    Color text = 0;           // the primary text of inputs and the text view
    Color textDim = 0;        // secondary text: labels, a check box's text, a select box's arrow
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
    Color selectedItem = 0;      // a popup menu's highlighted entry (the select box's, drawn menus')
    Color selectedItemText = 0;  // the text on it
    // Popup menus drawn in these colours (a dark look, high contrast) rather than the system's
    // own, which are light whatever the look.
    bool drawnMenus = false;
};

// The theme App::init was given (every member 0 before that). GUI thread only.
const Theme& CurrentTheme();

}  // namespace brivel::tk
