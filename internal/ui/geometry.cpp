// Layout and painting arithmetic.
#include "ui/geometry.h"

#include <algorithm>

namespace brivel::ui {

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
    return (height - tk::Scale(32, dpi)) / tk::Scale(34, dpi);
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
    const int head = tk::Scale(32, dpi), inset = tk::Scale(4, dpi);
    TrackPlace t;
    t.w = tk::Scale(6, dpi);
    t.x = width - tk::Scale(2, dpi) - t.w;
    t.y = head + inset;
    t.h = std::max(0, height - t.y - inset);
    return t;
}

int PeerScrollHitWidth(int dpi) {
    return tk::Scale(14, dpi);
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
