// The kit's DPI rule, box solver and control measures.
#include "tk/layout_math.h"

#include <algorithm>

namespace brivel::tk {

int EffectiveDpi(int dpi) {
    return dpi <= 0 ? 96 : dpi;
}

int Scale(int v, int dpi) {
    if (v >= kNoMax) return kNoMax;
    dpi = EffectiveDpi(dpi);
    if (dpi == 96) return v;
    return dpi * v / 96;
}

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
            if (size[i] < std::max(items[i].maxMain, items[i].minMain)) growable.push_back(i);
        }
        if (growable.empty()) break;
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
