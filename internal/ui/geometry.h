// Painting and layout arithmetic of the client, free of Win32 so it is tested natively.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tk/layout_math.h"

namespace brivel::ui {

// ---- Main window -----------------------------------------------------------------------------

// The main window's fixed measures (96-DPI units): the window's builder lays them out, and
// ComputePinSizes gives the rest of the client area to the parts that grow.
namespace mainlayout {
inline constexpr int kHeroHeight = 104;
inline constexpr int kBodyMarginSide = 12, kBodyMarginTop = 12, kBodyMarginBottom = 6;
inline constexpr int kCardGap = 10;  // between the settings card and the peer card
inline constexpr int kStatusLineHeight = 26;
inline constexpr int kCardTitleHeight = 20;
// Settings card.
inline constexpr int kSettingsHeight = 236;
inline constexpr int kSettingsMarginLeft = 14, kSettingsMarginTop = 12, kSettingsMarginRight = 16,
                     kSettingsMarginBottom = 12;
inline constexpr int kSettingsTitleGap = 10;
inline constexpr int kFieldsToButtonsGap = 16;
inline constexpr int kButtonColumnWidth = 140;
// Peer card.
inline constexpr int kPeersMarginSide = 14, kPeersMarginTopBottom = 12;
inline constexpr int kPeersTitleGap = 8;

// What the body keeps besides the peer card; what the peer card keeps besides the table.
inline constexpr int kBodyBesidesPeers =
    kBodyMarginTop + kSettingsHeight + kCardGap + kStatusLineHeight + kBodyMarginBottom;
inline constexpr int kPeersBesidesTable = 2 * kPeersMarginTopBottom + kCardTitleHeight + kPeersTitleGap;
// The fields' block: its height, and what the window's width keeps besides it.
inline constexpr int kFieldsHeight =
    kSettingsHeight - kSettingsMarginTop - kSettingsMarginBottom - kCardTitleHeight - kSettingsTitleGap;
inline constexpr int kWidthBesidesFields =
    2 * kBodyMarginSide + kSettingsMarginLeft + kFieldsToButtonsGap + kButtonColumnWidth + kSettingsMarginRight;
// The fields stop growing here (a maximized window): an address reads as one line, not as a strip
// across the screen, and the buttons stay beside it.
inline constexpr int kMaxFieldsWidth = 640;
// The status line: the log link beside the version, which is right-aligned at the line's end in a
// box as wide as it needs (240 at most).
inline constexpr int kLogsLinkWidth = 40;
inline constexpr int kLinkToVersionGap = 12;
inline constexpr int kVersionMaxWidth = 240;
// The status line's "由 … 管理" at most (a third of the narrowest window).
inline constexpr int kManagedFootMaxWidth = 230;
}  // namespace mainlayout

// The text rows' sizes (points) and designed heights, which grow with Windows' text size.
namespace mainlayout {
inline constexpr int kTextPoints = 9;  // every text of the window but the hero's
inline constexpr int kFormRowHeight = 34, kFormRowGap = 3, kFormRows = 5;
inline constexpr int kCaptionWidth = 88;  // a field's caption, "本机虚拟IP:" the longest
inline constexpr int kButtonHeight = 36, kCheckHeight = 24, kButtonGap = 8;
inline constexpr int kWindowWidth = 736, kWindowHeight = 768, kMinWindowWidth = 700, kMinWindowHeight = 660;
inline constexpr int kMinTableHeight = 60;
}  // namespace mainlayout

// The hero banner's texts at a text size, 96-DPI units: each text's box (a width of 0 reaches to
// the banner's right padding), the state dot's centre and the banner's height. At 100 % the design.
struct HeroPlaces {
    struct Box {
        int x, y, w, h, points;
    };
    Box title, state, ip, subtitle;
    int dotY;
    int height;
};
HeroPlaces HeroPlacesAt(int textScalePercent);

// The main window's measures that hold text, at a text size (96-DPI units): what grows with it.
struct MainMeasures {
    int hero;        // the banner's height
    int cardTitle;   // a card's title row
    int statusLine;  // the footer
    int formRow;     // a field's row (caption, frame)
    int fields;      // the fields' block: the rows and the gaps between them
    int buttons;     // the button column's content: two buttons, two check boxes, the gaps
    int settings;    // the settings card
    int buttonColumnWidth;
    int captionWidth;  // a field's caption
    int minTable;      // the peer table's least height: the design's, grown as its header and a row grow
    int peerHead, peerRow;
    int width, height;        // the window's first size
    int minWidth, minHeight;  // and its least
};
MainMeasures MainMeasuresAt(int textScalePercent);

// pinSizes: the sizes (96-DPI units) that make the fixed layout fill the client area.
struct PinnedSizes {
    int body, card2, table, rows, leftWidth, leftHeight;
    int settings = mainlayout::kSettingsHeight, hero = mainlayout::kHeroHeight;
};
PinnedSizes ComputePinSizes(int clientWidthPx, int clientHeightPx, int dpi, int textScalePercent = tk::kPlainTextScale);

// ---- Peer table ------------------------------------------------------------------------------

inline constexpr std::array<int, 7> kColumnWeights = {112, 170, 86, 80, 56, 84, 100};
std::array<int, 7> ColumnWidths(int width);
// The header's and a row's height in pixels (designed 32 and 34 at 96 DPI; they grow with the text).
int PeerHeadHeight(int dpi, int textScalePercent = tk::kPlainTextScale);
int PeerRowHeight(int dpi, int textScalePercent = tk::kPlainTextScale);
int VisibleRows(int height, int dpi, int textScalePercent = tk::kPlainTextScale);
// The largest first row shown: the last row at the foot of a full table (0 while all rows fit; a
// table with no room for a row counts as room for one).
int MaxOffset(int rowCount, int visibleRows);
// New offset after a wheel message (wParam's high word is the signed delta); it stops where the
// last row is at the foot of the table.
int WheelOffset(int offset, int rowCount, int visibleRows, int64_t wParam);

// The table's scroll bar: a thin track at its right edge below the header, inside the last
// column's padding, shown only while rows are out of view. Pixels in the table's client area.
struct TrackPlace {
    int x = 0, y = 0, w = 0, h = 0;
};
TrackPlace PeerScrollTrack(int width, int height, int dpi, int textScalePercent = tk::kPlainTextScale);
// Where a press counts as one on the bar: a little wider than it is drawn.
int PeerScrollHitWidth(int dpi);
// The thumb along a track trackLen pixels long, for `visible` of `count` rows from `offset`: its
// start from the track's top and its length (at least minLen); length 0 when every row fits.
struct Thumb {
    int pos = 0, len = 0;
    bool operator==(const Thumb&) const = default;
};
Thumb ThumbOf(int trackLen, int count, int visible, int offset, int minLen);
// The offset shown while the thumb's top is dragged to pos pixels from the track's top.
int OffsetAtThumb(int trackLen, int count, int visible, int pos, int minLen);

}  // namespace brivel::ui
