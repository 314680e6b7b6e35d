// The kit's DPI rule, box solver and control measures.
#include "tk/layout_math.h"

#include <algorithm>
#include <cstdlib>

namespace brivel::tk {

int EffectiveDpi(int dpi) {
    return dpi <= 0 ? 96 : dpi;
}

int Scale(int v, int dpi) {
    // Checked before multiplying, as kNoMax times a DPI would overflow an int.
    if (v >= kNoMax) return kNoMax;
    dpi = EffectiveDpi(dpi);
    if (dpi == 96) return v;
    return dpi * v / 96;
}

int FontHeight(int points, int dpi) {
    return -(points * EffectiveDpi(dpi) / 72 + 1);
}

// Rounding works on the magnitude because integer division truncates toward zero: -13 at 150 %
// gives 2000 / 100 = 20, so -20, where adding 50 to the negative product would give -19.
int ScaleText(int pixels, int percent) {
    if (percent == kPlainTextScale) return pixels;
    // Heights may be negative (a character height for CreateFont): scale the size, keep the sign.
    const int magnitude = (std::abs(pixels) * percent + 50) / 100;
    return pixels < 0 ? -magnitude : magnitude;
}

int TextLineHeight(int points, int dpi, int percent) {
    const int em = std::abs(ScaleText(FontHeight(points, dpi), percent));
    // Adding 4 before dividing rounds up: a height of 13 gives 82 / 5 = 16.
    return (em * 6 + 4) / 5;
}

int TextRowHeight(int design, int points, int percent) {
    if (percent <= kPlainTextScale || design <= 0 || design >= kNoMax) return design;
    // Both lines are measured at 96 DPI because design is in those units. For 9 points at 150 %
    // the line grows from 16 to 24, so a row of 24 becomes 32.
    const int grown = TextLineHeight(points, 96, percent) - TextLineHeight(points, 96, kPlainTextScale);
    return design + std::max(0, grown);
}

int TextWidth(int design, int percent) {
    if (percent <= kPlainTextScale || design <= 0 || design >= kNoMax) return design;
    return (design * percent + 99) / 100;
}

// If the minimums alone exceed the room, nothing shrinks and the items run past the end.
std::vector<BoxPlace> SolveBox(const std::vector<BoxItem>& items, int mainLen, int crossLen, int mainStart, int mainEnd,
                               int crossStart, int crossEnd, int spacing) {
    std::vector<BoxPlace> out(items.size());
    if (items.empty()) return out;
    const int n = static_cast<int>(items.size());
    int avail = mainLen - mainStart - mainEnd - spacing * (n - 1);
    std::vector<int> size(items.size());
    int used = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        size[i] = items[i].minMain;
        used += size[i];
    }
    // Water-filling: share what is left among the items that can still grow.
    int left = avail - used;
    while (left > 0) {
        std::vector<size_t> growable;
        for (size_t i = 0; i < items.size(); ++i) {
            // A maximum below the minimum counts as fixed. Each item listed can take at least 1
            // pixel, so every round hands something out and the loop ends.
            if (size[i] < std::max(items[i].maxMain, items[i].minMain)) growable.push_back(i);
        }
        if (growable.empty()) break;
        // The remainder goes out one pixel each from the front: 10 among three gives 4, 3, 3. If
        // the first has room for only 2, the 2 pixels left over are shared in the next round.
        const int share = left / static_cast<int>(growable.size());
        int extra = left % static_cast<int>(growable.size());
        int given = 0;
        for (size_t i : growable) {
            int want = share + (extra > 0 ? 1 : 0);
            if (extra > 0) --extra;
            const int room = items[i].maxMain - size[i];
            const int g = std::min(want, room);
            size[i] += g;
            given += g;
        }
        if (given == 0) break;
        left -= given;
    }
    const int crossAvail = std::max(0, crossLen - crossStart - crossEnd);
    int pos = mainStart;
    for (size_t i = 0; i < items.size(); ++i) {
        out[i].main = pos;
        out[i].mainSize = size[i];
        out[i].cross = crossStart;
        // std::clamp needs a low bound no greater than the high one, hence the max. With too
        // little room an item keeps its minCross.
        out[i].crossSize = std::clamp(crossAvail, items[i].minCross, std::max(items[i].minCross, items[i].maxCross));
        pos += size[i] + spacing;
    }
    return out;
}

int ButtonRadius(int height, int dpi) {
    return std::min(height / 2, Scale(10, dpi));
}

CheckGeometry CheckBoxGeometry(int width, int height, int dpi) {
    CheckGeometry g{};
    // For height 30 at 96 DPI: side 18, square at (1, 6), mark through (5, 15), (8, 18) and (15,
    // 11), text from 26.
    g.side = std::min(Scale(18, dpi), height - 2);
    g.x = Scale(1, dpi);
    g.y = (height - g.side) / 2;
    g.w = g.side - 1;
    g.h = g.side - 1;
    const int s = g.side;
    g.mark = {{{g.x + s * 24 / 100, g.y + s * 52 / 100},
               {g.x + s * 44 / 100, g.y + s * 72 / 100},
               {g.x + s * 78 / 100, g.y + s * 30 / 100}}};
    g.textX = s + Scale(8, dpi);
    g.textW = width - s - Scale(8, dpi);
    return g;
}

}  // namespace brivel::tk
