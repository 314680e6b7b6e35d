// Hero banner and peer table painting.
#include "ui/panels.h"

#include <algorithm>
#include <array>

#include "ui/display.h"
#include "ui/geometry.h"

namespace brivel::ui {
// ---- HeroPanel ---------------------------------------------------------------------------------

Result<HeroPanel*> HeroPanel::New(tk::Widget* parent, const std::string& title) {
    // The constructor is private, out of std::make_unique's reach, so plain new is used and its
    // result goes straight into an owner.
    std::unique_ptr<HeroPanel> h(new HeroPanel());
    h->title_ = title;
    HeroPanel* raw = h.get();
    // The callback holds the plain pointer because adopt takes the unique_ptr over below; the
    // panel itself stays at the same heap address. When init fails, h destroys the panel on return
    // and the parent never gets it.
    if (auto r = h->init(parent, [raw](HDC dc, const tk::Rect& rc, int dpi) { raw->paint(dc, rc, dpi); }); !r)
        return Fail(r.error());
    return parent->adopt(std::move(h));
}

void HeroPanel::setState(const std::string& text, Color dot) {
    // Compared before the members are overwritten, so setting the same state again asks for no
    // repaint.
    bool changed = text != state_ || dot != stateColor_;
    state_ = text;
    stateColor_ = dot;
    if (changed) repaint();
}

void HeroPanel::setIP(const std::string& ip) {
    bool changed = ip != ip_;
    ip_ = ip;
    if (changed) repaint();
}

std::pair<std::string, Color> HeroPanel::state() {
    return {state_, stateColor_};
}

std::string HeroPanel::ip() {
    return ip_;
}

std::string HeroPanel::accessibleText() {
    return state_ + "\n" + ip_;
}

void HeroPanel::paint(HDC dc, const tk::Rect& rc, int dpi) {
    std::string state, ip;
    Color dot;
    state = state_;
    dot = stateColor_;
    ip = ip_;
    tk::Gfx g{dc, dpi};
    // The square background goes first: the corners that the rounded clip leaves out of the
    // gradient keep this colour.
    g.fillRect(rc, colBg);
    g.clipRound(rc, S(14, dpi), true, [&] { g.gradient(rc, colAccent, colAccentEnd, true); });
    g.text(title_, tk::loadFont(kFace, 15, true), colOnAccent,
           tk::Rect{S(28, dpi), S(16, dpi), S(220, dpi), S(26, dpi)}, DT_VCENTER);
    const int r = S(4, dpi);
    // The dot is centred on the state's line: that text box starts at 50 and is 20 high, so its
    // middle is 60. With radius 4 the dot spans 28 to 36, clear of the text at 40.
    tk::fillCircle(dc, S(28, dpi) + r, S(60, dpi), r, dot);
    g.text(state, tk::loadFont(kFace, 9, true), kHeroStateText,
           tk::Rect{S(40, dpi), S(50, dpi), S(460, dpi), S(20, dpi)}, DT_VCENTER);
    // The right-hand column runs from 300 to 28 short of the right edge: unscaled, a banner 760
    // wide gives it 432.
    const int x = S(300, dpi);
    const int w = rc.w - S(28, dpi) - x;
    g.text(ip, tk::loadFont("Consolas", 19, true), colOnAccent, tk::Rect{x, S(20, dpi), w, S(38, dpi)},
           DT_RIGHT | DT_VCENTER);
    g.text(subtitle_, tk::loadFont(kFace, 8, false), kHeroSubtitle, tk::Rect{x, S(62, dpi), w, S(18, dpi)},
           DT_RIGHT | DT_VCENTER);
}

// ---- PeerTableView -----------------------------------------------------------------------------

Result<PeerTableView*> PeerTableView::New(tk::Widget* parent) {
    std::unique_ptr<PeerTableView> t(new PeerTableView());
    PeerTableView* raw = t.get();
    if (auto r = t->init(parent, [raw](HDC dc, const tk::Rect& rc, int dpi) { raw->paint(dc, rc, dpi); }); !r)
        return Fail(r.error());
    t->mouseWheel.push_back([raw](int, int, WPARAM wp) { raw->onWheel(wp); });
    return parent->adopt(std::move(t));
}

void PeerTableView::setRows(std::shared_ptr<const ipc::PeerList> rows) {
    // A null list becomes an empty one, so rows_ can be dereferenced unchecked everywhere else.
    // The scroll offset is left alone here; paint clamps it to the new length.
    rows_ = rows ? std::move(rows) : std::make_shared<const ipc::PeerList>();
    repaint();
}

int PeerTableView::offset() {
    return offset_;
}

void PeerTableView::onWheel(WPARAM wParam) {
    offset_ = WheelOffset(offset_, static_cast<int>(rows_->size()), static_cast<int64_t>(wParam));
    repaint();
}

namespace {

struct Cell {
    std::string text;
    Color color;
    bool bold;
};

// The one source of cell contents for both paint and accessibleText. The order must match
// kHeaders, kRightAligned and the column widths, which are indexed by the same number. The local
// row changes only its own-coloured cells; connection, latency and loss keep the colours of their
// values.
std::array<Cell, 7> cellsOf(const ipc::Peer& p) {
    const Color own = p.IsSelf ? colSelfText : colText;
    return {{
        {p.IP, own, p.IsSelf},
        {p.Hostname, own, p.IsSelf},
        {ConnectionLabel(p.Direct), p.Direct ? colGood : colWarn, false},
        {LatencyText(p.LatencyMs), LatencyColor(p.LatencyMs), false},
        {LossText(p.LossPct), LossColor(p.LossPct), false},
        {TunnelLabel(p.Tunnel), own, false},
        {NatLabel(p.NatType), own, false},
    }};
}

constexpr const char* kHeaders[7] = {"虚拟 IP", "主机名", "连接", "延迟", "丢包", "隧道", "NAT 类型"};
constexpr bool kRightAligned[7] = {false, false, false, true, true, false, false};

}  // namespace

std::string PeerTableView::accessibleText() {
    std::shared_ptr<const ipc::PeerList> rows;
    rows = rows_;
    std::string out;
    for (const auto& p : *rows) {
        const auto cells = cellsOf(p);
        for (size_t i = 0; i < cells.size(); ++i) {
            // Tabs go between cells only, while each row, the last included, ends in a newline; an
            // empty list gives an empty string.
            if (i) out += '\t';
            out += cells[i].text;
        }
        out += '\n';
    }
    return out;
}

void PeerTableView::paint(HDC dc, const tk::Rect& rc, int dpi) {
    std::shared_ptr<const ipc::PeerList> rows;
    int offset;
    // This copy shares ownership, so the list being painted stays alive even if rows_ is replaced.
    rows = rows_;
    offset = offset_;
    tk::Gfx g{dc, dpi};
    const int W = rc.w, H = rc.h;
    const int head = S(32, dpi), rowH = S(34, dpi), pad = S(10, dpi);
    const auto widths = ColumnWidths(W);
    std::array<int, 7> starts{};
    // Running sum of the widths: 120 and 150 put the first three columns at 0, 120 and 270.
    for (size_t i = 1; i < 7; ++i) starts[i] = starts[i - 1] + widths[i - 1];
    const tk::UiFont* regular = tk::loadFont(kFace, 9, false);
    const tk::UiFont* bold = tk::loadFont(kFace, 9, true);

    g.fillRect(rc, colCard);
    g.clipRound(rc, S(10, dpi), false, [&] {
        g.fillRect(tk::Rect{0, 0, W, head}, colTableHead);
        for (size_t i = 0; i < 7; ++i) {
            g.text(kHeaders[i], bold, colTableHeadText, tk::Rect{starts[i] + pad, 0, widths[i] - 2 * pad, head},
                   DT_END_ELLIPSIS | DT_VCENTER | (kRightAligned[i] ? DT_RIGHT : 0));
        }
        g.fillRect(tk::Rect{0, head - 1, W, 1}, colRowLine);
        if (rows->empty()) {
            g.text("暂无节点 · 连接后每 3 秒自动刷新", regular, colTextFaint, tk::Rect{0, head, W, H - head},
                   DT_CENTER | DT_VCENTER);
            // Leaves only the lambda, as does the return below, so the border after it is still
            // drawn.
            return;
        }
        const int visible = VisibleRows(H, dpi);
        if (visible <= 0) return;
        const int count = static_cast<int>(rows->size());
        // The list is not empty here, so the upper bound is at least 0, as std::clamp needs.
        // Offset 9 with 5 rows starts at row 4.
        const int first = std::clamp(offset, 0, count - 1);
        int y = head;
        for (int j = first; j < count && j < first + visible; ++j, y += rowH) {
            const ipc::Peer& p = (*rows)[static_cast<size_t>(j)];
            // Striped by position in the list, not on screen, so a row keeps its shade while
            // scrolling. The local row's colour wins over the stripe.
            const Color fill = p.IsSelf ? colSelfRow : (j % 2 == 1 ? colRowAlt : colCard);
            g.fillRect(tk::Rect{0, y, W, rowH}, fill);
            g.fillRect(tk::Rect{pad, y + rowH - 1, W - 2 * pad, 1}, colRowLine);
            const auto cells = cellsOf(p);
            for (size_t i = 0; i < 7; ++i) {
                g.text(cells[i].text, cells[i].bold ? bold : regular, cells[i].color,
                       tk::Rect{starts[i] + pad, y, widths[i] - 2 * pad, rowH},
                       DT_END_ELLIPSIS | DT_VCENTER | (kRightAligned[i] ? DT_RIGHT : 0));
            }
        }
    });
    // Drawn last and outside the clip, since the header and row fills reach the edges and would
    // cover it.
    g.roundRect(rc, S(10, dpi), kNoColor, colCardBorder, 1);
}

}  // namespace brivel::ui
