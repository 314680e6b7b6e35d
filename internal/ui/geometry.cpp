// Layout and painting arithmetic.
#include "ui/geometry.h"

#include <algorithm>

namespace brivel::ui {

int EffectiveDpi(int dpi) {
    return dpi <= 0 ? 96 : dpi;
}

int S(int v, int dpi) {
    dpi = EffectiveDpi(dpi);
    if (dpi == 96) return v;
    return dpi * v / 96;
}

std::vector<BoxPlace> SolveBox(const std::vector<BoxItem>& items, int mainLen, int crossLen, int mainStart,
                               int mainEnd, int crossStart, int crossEnd, int spacing) {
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

PinnedSizes ComputePinSizes(int clientWidthPx, int clientHeightPx, int dpi) {
    if (dpi == 0) dpi = 96;
    PinnedSizes p{};
    using namespace mainlayout;
    p.body = std::max(200, clientHeightPx * 96 / dpi - kHeroHeight);
    p.card2 = std::max(140, p.body - kBodyBesidesPeers);
    p.table = std::max(60, p.card2 - kPeersBesidesTable);
    p.rows = kFieldsHeight;
    p.leftWidth = std::clamp(clientWidthPx * 96 / dpi - kWidthBesidesFields, 300, kMaxFieldsWidth);
    p.leftHeight = kFieldsHeight;
    return p;
}

int ButtonRadius(int height, int dpi) {
    return std::min(height / 2, S(10, dpi));
}

CheckGeometry CheckBoxGeometry(int width, int height, int dpi) {
    CheckGeometry g{};
    g.side = std::min(S(18, dpi), height - 2);
    g.x = S(1, dpi);
    g.y = (height - g.side) / 2;
    g.w = g.side - 1;
    g.h = g.side - 1;
    const int s = g.side;
    g.mark = {{{g.x + s * 24 / 100, g.y + s * 52 / 100},
               {g.x + s * 44 / 100, g.y + s * 72 / 100},
               {g.x + s * 78 / 100, g.y + s * 30 / 100}}};
    g.textX = s + S(8, dpi);
    g.textW = width - s - S(8, dpi);
    return g;
}

std::array<int, 7> ColumnWidths(int width) {
    std::array<int, 7> w{};
    int sum = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        w[i] = width * kColumnWeights[i] / 688;
        sum += w[i];
    }
    w[6] += width - sum;  // the remainder of the divisions goes to the last column
    return w;
}

int VisibleRows(int height, int dpi) {
    return (height - S(32, dpi)) / S(34, dpi);
}

int MaxOffset(int rowCount, int visibleRows) {
    return std::max(0, rowCount - std::max(1, visibleRows));
}

int WheelOffset(int offset, int rowCount, int visibleRows, int64_t wParam) {
    const auto delta = static_cast<int16_t>((static_cast<uint64_t>(wParam) >> 16) & 0xFFFF);
    int step = delta / 120;
    if (step == 0) step = 1;  // less than a notch, either way, still moves one row
    return std::clamp(offset - step, 0, MaxOffset(rowCount, visibleRows));
}

TrackPlace PeerScrollTrack(int width, int height, int dpi) {
    const int head = S(32, dpi), inset = S(4, dpi);
    TrackPlace t;
    t.w = S(6, dpi);
    t.x = width - S(2, dpi) - t.w;
    t.y = head + inset;
    t.h = std::max(0, height - t.y - inset);
    return t;
}

int PeerScrollHitWidth(int dpi) {
    return S(14, dpi);
}

Thumb ThumbOf(int trackLen, int count, int visible, int offset, int minLen) {
    const int maxOffset = MaxOffset(count, visible);
    if (maxOffset == 0 || trackLen <= 0) return {};
    Thumb t;
    const int64_t shown = std::max(1, visible);
    t.len = static_cast<int>(std::clamp<int64_t>(trackLen * shown / count, std::min(minLen, trackLen), trackLen));
    const int room = trackLen - t.len;
    const int64_t at = std::clamp(offset, 0, maxOffset);
    t.pos = static_cast<int>((room * at + maxOffset / 2) / maxOffset);  // rounded: the ends are exact
    return t;
}

int OffsetAtThumb(int trackLen, int count, int visible, int pos, int minLen) {
    const int maxOffset = MaxOffset(count, visible);
    const Thumb t = ThumbOf(trackLen, count, visible, 0, minLen);
    const int room = trackLen - t.len;
    if (maxOffset == 0 || room <= 0) return 0;
    const int64_t at = std::clamp(pos, 0, room);
    return static_cast<int>((at * maxOffset + room / 2) / room);
}

}  // namespace brivel::ui
