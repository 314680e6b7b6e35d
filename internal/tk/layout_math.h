// The kit's arithmetic of lengths and places, free of Win32 so it is tested natively: the DPI rule
// every layout and paint uses, the box solver, and the measures of the painted controls.
#pragma once

#include <array>
#include <climits>
#include <vector>

namespace brivel::tk {

// A size limit that means "none" (a widget's maximum, a stretch): Scale keeps it as it is.
inline constexpr int kNoMax = INT_MAX / 4;

// The DPI a window is drawn at: a value of 0 or less (unknown) counts as 96.
int EffectiveDpi(int dpi);
// A length given at 96 DPI, in pixels at dpi: v itself at 96, else dpi * v / 96 truncated toward
// zero, so the kit's layouts and every painted length agree on each pixel. kNoMax stays kNoMax.
int Scale(int v, int dpi);

// ---- Text size -------------------------------------------------------------------------------

// Windows' "Make text bigger" in percent: 100 leaves every font and text row as designed.
inline constexpr int kPlainTextScale = 100;
// lfHeight for a point size at a DPI: -(points * dpi / 72 + 1), a character height.
int FontHeight(int points, int dpi);
// A font height scaled by the text size: rounded to the nearest pixel, the sign kept.
int ScaleText(int pixels, int percent);
// The line a font of `points` takes at dpi and a text size, in pixels, taken as 1.2 times its
// character height: what GDI measures from ascent to descent for the faces on the machines we test
// on. A row keeps the room its design has around the line besides (TextRowHeight).
int TextLineHeight(int points, int dpi, int percent);
// A height (96-DPI units) that holds one line of text of `points`: the designed height, grown by
// as much as the line grows with the text size, so the room the design keeps around the text is
// kept and nothing changes at 100 %.
int TextRowHeight(int design, int points, int percent);
// A width (96-DPI units) that holds a fixed label: grown by the text size, rounded up.
int TextWidth(int design, int percent);

// ---- Box layout ----------------------------------------------------------------------------

struct BoxItem {
    int minMain = 0;
    int maxMain = kNoMax;  // == minMain: fixed
    int minCross = 0;
    int maxCross = kNoMax;
};

struct BoxPlace {
    int main = 0;  // offset along the layout direction
    int mainSize = 0;
    int cross = 0;
    int crossSize = 0;
};

// Places items along one axis: each gets its minimum, what is left is shared evenly among the
// items that may grow (each up to its maximum); across, items fill the room up to their maximum,
// at the near edge. Lengths in pixels.
std::vector<BoxPlace> SolveBox(const std::vector<BoxItem>& items, int mainLen, int crossLen, int mainStart, int mainEnd,
                               int crossStart, int crossEnd, int spacing);

// ---- Painted controls ------------------------------------------------------------------------

// The capsule button's corner radius for its height.
int ButtonRadius(int height, int dpi);

struct CheckGeometry {
    int side;                                // s
    int x, y;                                // square's top-left
    int w, h;                                // square's width and height (s - 1)
    std::array<std::array<int, 2>, 3> mark;  // check-mark polyline
    int textX, textW;
};
CheckGeometry CheckBoxGeometry(int width, int height, int dpi);

}  // namespace brivel::tk
