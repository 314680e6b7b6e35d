// The peer table: its rows in the order chosen, the offset, and the painting (header, rows, the
// selected row, the scroll bar, the empty state).
#include <algorithm>
#include <array>

#include <windows.h>
#include <commctrl.h>

#include "common/strings.h"
#include "platform/win32_util.h"
#include "tk/clipboard.h"
#include "ui/display.h"
#include "ui/geometry.h"
#include "ui/peer_table.h"

namespace brivel::ui {
namespace {

struct Cell {
    std::string text;
    Color color;
    bool bold;
};

std::array<Cell, kPeerColumns> cellsOf(const ipc::Peer& p, bool stale) {
    const auto texts = PeerCellTexts(p);
    if (stale) {
        std::array<Cell, kPeerColumns> grey;
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = Cell{texts[i], colTextDim, false};
        return grey;
    }
    const Color own = p.IsSelf ? colSelfText : colText;
    return {{
        {texts[0], own, p.IsSelf},
        {texts[1], own, p.IsSelf},
        {texts[2], p.Direct ? colGood : colWarn, false},
        {texts[3], LatencyColor(p.LatencyMs), false},
        {texts[4], LossColor(p.LossPct), false},
        {texts[5], own, false},
        {texts[6], own, false},
    }};
}

constexpr bool kRightAligned[kPeerColumns] = {false, false, false, true, true, false, false};
// The selected row: the accent laid over the row's own colour at a low alpha.
constexpr int kSelectionAlpha = 36;  // of 255

// Blends each 8-bit channel by itself; alpha 0 gives bottom, 255 gives top. With alpha 36, a top
// channel of 200 over 255 gives (200 * 36 + 255 * 219) / 255 = 247.
Color over(Color top, Color bottom, int alpha) {
    auto mix = [&](int shift) {
        const int t = static_cast<int>((top >> shift) & 0xFF), b = static_cast<int>((bottom >> shift) & 0xFF);
        return static_cast<Color>((t * alpha + b * (255 - alpha)) / 255) << shift;
    };
    return mix(0) | mix(8) | mix(16);
}

}  // namespace

Result<PeerTableView*> PeerTableView::New(tk::Widget* parent) {
    std::unique_ptr<PeerTableView> t(new PeerTableView());
    PeerTableView* raw = t.get();
    if (auto r = t->init(parent, [raw](HDC dc, const tk::Rect& rc, int dpi) { raw->paint(dc, rc, dpi); }); !r)
        return Fail(r.error());
    t->mouseWheel.push_back([raw](int, int, WPARAM wp) { raw->onWheel(wp); });
    t->mouseDown.push_back([raw](int x, int y, int button) { raw->onMouseDown(x, y, button); });
    t->mouseMove.push_back([raw](int x, int y, int button) { raw->onMouseMove(x, y, button); });
    t->mouseUp.push_back([raw](int, int, int button) {
        if (button != tk::kLeftButton || !raw->dragging_) return;
        raw->dragging_ = false;
        raw->repaint();
    });
    // The context menu's choice comes back as a command to the table's own window.
    t->hooks.push_back([raw](UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_COMMAND || HIWORD(wp) != 0 || LOWORD(wp) < 1 || LOWORD(wp) > 3) return std::nullopt;
        // Nothing to copy, or the clipboard busy: nothing is pasted.
        (void)raw->copySelected(static_cast<Copy>(LOWORD(wp) - 1));
        return 0;
    });
    t->setTabStop(true);  // after the form, before the status line's link: its place among the windows
    return parent->adopt(std::move(t));
}

void PeerTableView::takeRows(std::shared_ptr<const ipc::PeerList> rows) {
    rows_ = rows ? std::move(rows) : std::make_shared<const ipc::PeerList>();
    const bool selected = RowOfIp(*rows_, selectedIp_) >= 0;
    shown_ = ShownPeers(*rows_, sort_, shown_, OrderFrozen(sort_, hover, selected));
    clampOffset();
    if (tipRow_ >= 0) setTipText(tipFor(rowAt(pointerY_), columnAt(pointerX_)));
}

void PeerTableView::setRows(std::shared_ptr<const ipc::PeerList> rows) {
    takeRows(std::move(rows));
    repaint();
}

void PeerTableView::takeUnpaintedChanges(std::shared_ptr<const ipc::PeerList> rows) {
    takeRows(std::move(rows));
}

void PeerTableView::setStale(bool stale) {
    if (stale == stale_) return;
    stale_ = stale;
    repaint();
}

void PeerTableView::setSort(PeerSort sort) {
    sort_ = sort;
    shown_ = SortedPeers(*rows_, sort_);  // asked for: sorted now, wherever the pointer is
    repaint();
}

void PeerTableView::resortIfFree() {
    if (OrderFrozen(sort_, hover, selectedRow() >= 0)) return;
    ipc::PeerList sorted = SortedPeers(*rows_, sort_);
    if (sorted == shown_) return;
    shown_ = std::move(sorted);
    repaint();
}

int PeerTableView::offset() {
    return offset_;
}

int PeerTableView::visibleRows() const {
    RECT rc{};
    if (hwnd_) GetClientRect(hwnd_, &rc);
    return VisibleRows(rc.bottom, dpi(), tk::TextScale());
}

void PeerTableView::clampOffset() {
    offset_ = std::clamp(offset_, 0, MaxOffset(static_cast<int>(shown_.size()), visibleRows()));
}

std::string PeerTableView::accessibleText() {
    std::string out;
    for (const auto& p : shown_) out += PeerRowText(p) + "\n";
    return out;
}

void PeerTableView::paint(HDC dc, const tk::Rect& rc, int dpi) {
    const ipc::PeerList& rows = shown_;
    tk::Gfx g{dc, dpi};
    const int W = rc.w, H = rc.h;
    const int head = PeerHeadHeight(dpi, tk::TextScale()), rowH = PeerRowHeight(dpi, tk::TextScale()),
              pad = tk::Scale(kCellPad, dpi);
    const auto widths = ColumnWidths(W);
    std::array<int, kPeerColumns> starts{};
    for (size_t i = 1; i < starts.size(); ++i) starts[i] = starts[i - 1] + widths[i - 1];
    const tk::UiFont* regular = tk::loadFont(kFace, 9, false);
    const tk::UiFont* bold = tk::loadFont(kFace, 9, true);

    g.fillRect(rc, colCard);
    g.clipRound(rc, tk::Scale(10, dpi), false, [&] {
        g.fillRect(tk::Rect{0, 0, W, head}, colTableHead);
        for (size_t i = 0; i < starts.size(); ++i) {
            // The sorted column carries a small arrow that points the way the order goes.
            std::string title = kPeerHeaders[i];
            if (sort_.column == static_cast<int>(i)) title += sort_.descending ? " ▼" : " ▲";
            g.text(title, bold, colTableHeadText, tk::Rect{starts[i] + pad, 0, widths[i] - 2 * pad, head},
                   DT_END_ELLIPSIS | DT_VCENTER | (kRightAligned[i] ? DT_RIGHT : 0));
        }
        g.fillRect(tk::Rect{0, head - 1, W, 1}, colRowLine);
        if (rows.empty()) {
            g.text("暂无节点 · 连接后每 3 秒自动刷新", regular, colTextFaint, tk::Rect{0, head, W, H - head},
                   DT_CENTER | DT_VCENTER);
            return;
        }
        const int visible = VisibleRows(H, dpi, tk::TextScale());
        if (visible <= 0) return;
        const int count = static_cast<int>(rows.size());
        const int first = std::clamp(offset_, 0, MaxOffset(count, visible));
        int y = head;
        for (int j = first; j < count && j < first + visible; ++j, y += rowH) {
            const ipc::Peer& p = rows[static_cast<size_t>(j)];
            Color fill = p.IsSelf ? colSelfRow : (j % 2 == 1 ? colRowAlt : colCard);
            const bool selected = !selectedIp_.empty() && p.IP == selectedIp_;
            // High contrast tints nothing: the selection is the system's highlight, and every text on
            // the highlight (the own row's too) is the highlight's text.
            const bool flat = !ActivePalette().gradients;
            if (selected)
                fill = flat ? colTextSelection : over(tk::Resolve(colAccent), tk::Resolve(fill), kSelectionAlpha);
            g.fillRect(tk::Rect{0, y, W, rowH}, fill);
            g.fillRect(tk::Rect{pad, y + rowH - 1, W - 2 * pad, 1}, colRowLine);
            const auto cells = cellsOf(p, stale_);
            for (size_t i = 0; i < cells.size(); ++i) {
                g.text(cells[i].text, cells[i].bold ? bold : regular,
                       flat && (selected || p.IsSelf) ? colTextOnSelection : cells[i].color,
                       tk::Rect{starts[i] + pad, y, widths[i] - 2 * pad, rowH},
                       DT_END_ELLIPSIS | DT_VCENTER | (kRightAligned[i] ? DT_RIGHT : 0));
            }
        }
        // Rows out of view: a thin bar in the last column's padding says where the view is.
        if (count > visible) {
            const TrackPlace t = PeerScrollTrack(W, H, dpi, tk::TextScale());
            const Thumb thumb = ThumbOf(t.h, count, visible, first, tk::Scale(kThumbMin, dpi));
            g.roundRect(tk::Rect{t.x, t.y, t.w, t.h}, t.w / 2, colRowLine, kNoColor, 0);
            g.roundRect(tk::Rect{t.x, t.y + thumb.pos, t.w, thumb.len}, t.w / 2,
                        dragging_ ? colTextFaint : colBtnSecondaryBorder, kNoColor, 0);
        }
    });
    if (hwnd_ && GetFocus() == hwnd_) {
        // A 2-pixel pen is centred on its path: one pixel in keeps it inside, as a field's outline.
        g.roundRect(tk::Rect{1, 1, W - 2, H - 2}, tk::Scale(10, dpi), kNoColor, colInputFocus, 2);
    } else {
        g.roundRect(rc, tk::Scale(10, dpi), kNoColor, colCardBorder, 1);
    }
}

}  // namespace brivel::ui
