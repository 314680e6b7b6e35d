// Layout and painting arithmetic.
#include "ui/geometry.h"

#include <algorithm>

namespace brivel::ui {

HeroPlaces HeroPlacesAt(int percent) {
    // Two columns of two lines each: the name over the state on the left, the address over the
    // subtitle on the right; a line that grows moves the one below it down, and the banner grows
    // by its taller column.
    HeroPlaces h{};
    h.title = {28, 16, tk::TextWidth(220, percent), tk::TextRowHeight(26, 15, percent), 15};
    const int titleGrew = h.title.h - 26;
    h.state = {40, 50 + titleGrew, 460, tk::TextRowHeight(20, 9, percent), 9};
    h.dotY = 60 + titleGrew + (h.state.h - 20) / 2;
    h.ip = {300, 20, 0, tk::TextRowHeight(38, 19, percent), 19};
    const int ipGrew = h.ip.h - 38;
    h.subtitle = {300, 62 + ipGrew, 0, tk::TextRowHeight(18, 8, percent), 8};
    const int left = titleGrew + (h.state.h - 20), right = ipGrew + (h.subtitle.h - 18);
    h.height = mainlayout::kHeroHeight + std::max(left, right);
    return h;
}

MainMeasures MainMeasuresAt(int percent) {
    using namespace mainlayout;
    MainMeasures m{};
    m.hero = HeroPlacesAt(percent).height;
    m.cardTitle = tk::TextRowHeight(kCardTitleHeight, kTextPoints, percent);
    m.statusLine = tk::TextRowHeight(kStatusLineHeight, kTextPoints, percent);
    m.formRow = tk::TextRowHeight(kFormRowHeight, kTextPoints, percent);
    m.fields = kFormRows * m.formRow + (kFormRows - 1) * kFormRowGap;
    m.buttons = 2 * tk::TextRowHeight(kButtonHeight, kTextPoints, percent) +
                2 * tk::TextRowHeight(kCheckHeight, kTextPoints, percent) + 3 * kButtonGap;
    // The card as designed holds the fields' block; a taller one, or a taller button column, makes
    // it taller by as much.
    const int content = std::max(m.fields, m.buttons);
    m.settings = kSettingsHeight + std::max(0, content - kFieldsHeight) + (m.cardTitle - kCardTitleHeight);
    m.buttonColumnWidth = tk::TextWidth(kButtonColumnWidth, percent);
    m.captionWidth = tk::TextWidth(kCaptionWidth, percent);
    m.peerHead = tk::TextRowHeight(32, kTextPoints, percent);
    m.peerRow = tk::TextRowHeight(34, kTextPoints, percent);
    m.minTable = kMinTableHeight + (m.peerHead - 32) + (m.peerRow - 34);
    // The window grows by what its rows grew: it shows as much at every text size.
    const int taller = (m.hero - kHeroHeight) + (m.settings - kSettingsHeight) + (m.cardTitle - kCardTitleHeight) +
                       (m.statusLine - kStatusLineHeight) + (m.minTable - kMinTableHeight);
    const int wider = (m.buttonColumnWidth - kButtonColumnWidth) + (m.captionWidth - kCaptionWidth);
    // First shown as wide as the text grew, so the peer table's columns hold their texts (the least
    // width only holds the form: the table's cells are cut with "…" there).
    m.width = std::max(kWindowWidth + wider, tk::TextWidth(kWindowWidth, percent));
    m.height = kWindowHeight + taller;
    m.minWidth = kMinWindowWidth + wider;
    m.minHeight = kMinWindowHeight + taller;
    return m;
}

PinnedSizes ComputePinSizes(int clientWidthPx, int clientHeightPx, int dpi, int percent) {
    if (dpi == 0) dpi = 96;
    PinnedSizes p{};
    using namespace mainlayout;
    const MainMeasures m = MainMeasuresAt(percent);
    const int bodyBesidesPeers = kBodyMarginTop + m.settings + kCardGap + m.statusLine + kBodyMarginBottom;
    const int peersBesidesTable = 2 * kPeersMarginTopBottom + m.cardTitle + kPeersTitleGap;
    const int fieldsHeight = m.settings - kSettingsMarginTop - kSettingsMarginBottom - m.cardTitle - kSettingsTitleGap;
    const int widthBesidesFields =
        2 * kBodyMarginSide + kSettingsMarginLeft + kFieldsToButtonsGap + m.buttonColumnWidth + kSettingsMarginRight;
    const int captionGrew = m.captionWidth - kCaptionWidth;
    p.hero = m.hero;
    p.settings = m.settings;
    p.body = std::max(200, clientHeightPx * 96 / dpi - m.hero);
    p.card2 = std::max(140 + (m.minTable - kMinTableHeight), p.body - bodyBesidesPeers);
    p.table = std::max(m.minTable, p.card2 - peersBesidesTable);
    p.rows = fieldsHeight;
    p.leftWidth = std::clamp(clientWidthPx * 96 / dpi - widthBesidesFields, 300 + captionGrew,
                             std::max(300 + captionGrew, tk::TextWidth(kMaxFieldsWidth, percent)));
    p.leftHeight = fieldsHeight;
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

int PeerHeadHeight(int dpi, int percent) {
    return tk::Scale(tk::TextRowHeight(32, mainlayout::kTextPoints, percent), dpi);
}

int PeerRowHeight(int dpi, int percent) {
    return tk::Scale(tk::TextRowHeight(34, mainlayout::kTextPoints, percent), dpi);
}

int VisibleRows(int height, int dpi, int percent) {
    return (height - PeerHeadHeight(dpi, percent)) / PeerRowHeight(dpi, percent);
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

TrackPlace PeerScrollTrack(int width, int height, int dpi, int percent) {
    const int head = PeerHeadHeight(dpi, percent), inset = tk::Scale(4, dpi);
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
