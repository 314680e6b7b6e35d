// The peer table: painting, sorting by a header click, selection by mouse and keyboard, the scroll
// bar, the tooltip, copying.
#include <algorithm>
#include <array>

#include <windows.h>
#include <commctrl.h>

#include "common/strings.h"
#include "platform/win32_util.h"
#include "ui/clipboard.h"
#include "ui/display.h"
#include "ui/geometry.h"
#include "ui/panels.h"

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
constexpr int kHeadHeight = 32, kRowHeight = 34, kCellPad = 10;
// The selected row: the accent laid over the row's own colour at a low alpha.
constexpr int kSelectionAlpha = 36;  // of 255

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
    return VisibleRows(rc.bottom, dpi());
}

void PeerTableView::clampOffset() {
    offset_ = std::clamp(offset_, 0, MaxOffset(static_cast<int>(shown_.size()), visibleRows()));
}

void PeerTableView::onWheel(WPARAM wParam) {
    offset_ = WheelOffset(offset_, static_cast<int>(shown_.size()), visibleRows(), static_cast<int64_t>(wParam));
    repaint();
}

int PeerTableView::rowAt(int y) const {
    const int dpi = this->dpi(), head = S(kHeadHeight, dpi), rowH = S(kRowHeight, dpi);
    if (y < head) return -1;
    const int row = offset_ + (y - head) / rowH;
    return row < static_cast<int>(shown_.size()) ? row : -1;
}

int PeerTableView::columnAt(int x) const {
    const auto widths = ColumnWidths(bounds().w);
    int start = 0;
    for (int i = 0; i < kPeerColumns; ++i) {
        if (x >= start && x < start + widths[static_cast<size_t>(i)]) return i;
        start += widths[static_cast<size_t>(i)];
    }
    return -1;
}

bool PeerTableView::onBar(int x, int y) const {
    const int dpi = this->dpi();
    const tk::Rect b = bounds();
    return MaxOffset(static_cast<int>(shown_.size()), visibleRows()) > 0 && y >= S(kHeadHeight, dpi) &&
           x >= b.w - PeerScrollHitWidth(dpi);
}

void PeerTableView::selectRow(int index) {
    if (index < 0 || index >= static_cast<int>(shown_.size())) {
        selectedIp_.clear();
        resortIfFree();  // the user let go of the table's rows
    } else {
        selectedIp_ = shown_[static_cast<size_t>(index)].IP;
        // Keep the selected row in view.
        const int visible = std::max(1, visibleRows());
        if (index < offset_) offset_ = index;
        if (index >= offset_ + visible) offset_ = index - visible + 1;
    }
    repaint();
}

void PeerTableView::onMouseDown(int x, int y, int button) {
    const int dpi = this->dpi();
    if (y < S(kHeadHeight, dpi)) {
        if (button != tk::kLeftButton) return;
        const int column = columnAt(x);
        if (column < 0) return;
        setSort(NextSort(sort_, column));
        if (onSortChanged) onSortChanged(sort_);
        return;
    }
    SetFocus(hwnd());  // the keys come here from now on
    if (onBar(x, y)) {
        if (button != tk::kLeftButton) return;
        hideTip();
        const int count = static_cast<int>(shown_.size()), visible = visibleRows();
        const TrackPlace track = PeerScrollTrack(bounds().w, bounds().h, dpi);
        const Thumb thumb = ThumbOf(track.h, count, visible, offset_, S(kThumbMin, dpi));
        const int top = track.y + thumb.pos;
        if (y >= top && y < top + thumb.len) {
            dragging_ = true;
            grabDy_ = y - top;
        } else {
            // Beside the thumb: a page toward the press, as a scroll bar's track does.
            offset_ = std::clamp(offset_ + (y < top ? -visible : visible), 0, MaxOffset(count, visible));
        }
        repaint();
        return;
    }
    const int row = rowAt(y);
    if (row >= 0) {
        selectRow(row);
    } else if (button == tk::kLeftButton) {
        selectRow(-1);  // a press below the rows lets go of the selection
    }
    if (button == tk::kRightButton) {
        if (row >= 0) showMenu(x, y);
        return;
    }
    if (button != tk::kLeftButton) return;
    const DWORD now = static_cast<DWORD>(GetMessageTime());
    const bool twice = row >= 0 && row == lastClickRow_ && now - lastClickTime_ <= GetDoubleClickTime();
    lastClickRow_ = twice ? -1 : row;
    lastClickTime_ = now;
    if (twice) (void)copySelected(Copy::Ip);  // nothing to copy, or the clipboard busy: nothing is pasted
}

void PeerTableView::onMouseMove(int x, int y, int button) {
    pointerX_ = x;
    pointerY_ = y;
    if (dragging_) {
        if (!(button & tk::kLeftButton)) {
            dragging_ = false;
            repaint();
            return;
        }
        const int dpi = this->dpi();
        const TrackPlace track = PeerScrollTrack(bounds().w, bounds().h, dpi);
        const int next = OffsetAtThumb(track.h, static_cast<int>(shown_.size()), visibleRows(), y - grabDy_ - track.y,
                                       S(kThumbMin, dpi));
        if (next != offset_) {
            offset_ = next;
            repaint();
        }
        return;
    }
    if (onBar(x, y)) {
        hideTip();
        return;
    }
    updateTip(x, y);
}

bool PeerTableView::onKey(WPARAM key) {
    const int count = static_cast<int>(shown_.size());
    const int current = selectedRow();
    const int page = std::max(1, visibleRows() - 1);
    const int inView = count > 0 ? std::clamp(offset_, 0, count - 1) : 0;
    switch (key) {
        // Without a selection, the first key of these selects the first row in view.
        case VK_UP:
            if (count > 0) selectRow(current < 0 ? inView : std::max(0, current - 1));
            return true;
        case VK_DOWN:
            if (count > 0) selectRow(current < 0 ? inView : std::min(count - 1, current + 1));
            return true;
        case VK_PRIOR:
            if (count > 0) selectRow(current < 0 ? inView : std::max(0, current - page));
            return true;
        case VK_NEXT:
            if (count > 0) selectRow(current < 0 ? inView : std::min(count - 1, current + page));
            return true;
        case VK_HOME:
            if (count > 0) selectRow(0);
            return true;
        case VK_END:
            if (count > 0) selectRow(count - 1);
            return true;
        case VK_ESCAPE:
            if (selectedIp_.empty()) return false;
            selectRow(-1);
            return true;
        case VK_APPS: showMenuAtSelection(); return true;
        case 'C':
            if (GetKeyState(VK_CONTROL) < 0) {
                (void)copySelected(Copy::Ip);  // nothing to copy, or the clipboard busy: nothing is pasted
                return true;
            }
            break;
        default: break;
    }
    return PaintWidget::onKey(key);
}

LRESULT PeerTableView::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_GETDLGCODE:
            // Escape lets go of the selection here instead of reaching the window as Cancel.
            if (lp && reinterpret_cast<const MSG*>(lp)->message == WM_KEYDOWN &&
                reinterpret_cast<const MSG*>(lp)->wParam == VK_ESCAPE)
                return DLGC_WANTMESSAGE | extraDlgCode();
            break;
        case WM_SYSKEYDOWN:
            if (wp == VK_F10 && GetKeyState(VK_SHIFT) < 0) {
                showMenuAtSelection();
                return 0;
            }
            break;
        case WM_SYSKEYUP:
        case WM_KEYUP:
            // Their menu was opened by the key going down: the system's own on the key's release
            // would be a second one.
            if (wp == VK_APPS || (wp == VK_F10 && GetKeyState(VK_SHIFT) < 0)) return 0;
            break;
        case WM_CONTEXTMENU:
            // A mouse's menu was opened by the press already; a keyboard's comes without a point.
            if (lp == -1) showMenuAtSelection();
            return 0;
        case WM_CAPTURECHANGED:
            if (dragging_) {
                dragging_ = false;
                repaint();
            }
            break;
        case WM_MOUSELEAVE: {
            const LRESULT r = PaintWidget::WndProc(msg, wp, lp);  // the pointer is no longer over it
            hideTip();
            resortIfFree();
            return r;
        }
        case WM_SIZE: {
            const LRESULT r = PaintWidget::WndProc(msg, wp, lp);
            clampOffset();  // a taller table shows more rows: the last one stays at its foot
            return r;
        }
        default: break;
    }
    return PaintWidget::WndProc(msg, wp, lp);
}

void PeerTableView::showMenu(int x, int y) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (int i = 0; i < 3; ++i)
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(i + 1), win32::Widen(kMenuItems[i]).c_str());
    POINT pt{x, y};
    ClientToScreen(hwnd(), &pt);
    // The chosen entry comes back as WM_COMMAND to this window, like a menu of any other window.
    SetForegroundWindow(GetAncestor(hwnd(), GA_ROOT));
    {
        tk::App::ModalScope modal;  // queued calls wait for the menu, as for every other one
        TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd(), nullptr);
    }
    DestroyMenu(menu);
}

void PeerTableView::showMenuAtSelection() {
    const int count = static_cast<int>(shown_.size());
    if (count == 0) return;
    int row = selectedRow();
    if (row < 0) row = std::clamp(offset_, 0, count - 1);
    selectRow(row);  // and into view
    const int dpi = this->dpi();
    RECT rc{};
    GetClientRect(hwnd(), &rc);
    const int below = S(kHeadHeight, dpi) + (row - offset_ + 1) * S(kRowHeight, dpi);
    showMenu(S(kCellPad, dpi), std::min(below, static_cast<int>(rc.bottom)));
}

void PeerTableView::hideTip() {
    if (tip_ && !tipText_.empty()) {
        TOOLINFOW ti{sizeof(ti)};
        ti.hwnd = hwnd();
        ti.uId = 1;
        SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
    }
    tipText_.clear();
    tipRow_ = tipColumn_ = -1;
}

std::string PeerTableView::tipFor(int row, int column) {
    if (row < 0 || column < 0 || row >= static_cast<int>(shown_.size())) return {};
    const ipc::Peer& p = shown_[static_cast<size_t>(row)];
    const std::string detail = PeerDetailText(p);
    // Cut with "…" when the text is wider than the cell less its padding, in the font it is painted in.
    const int dpi = this->dpi(), pad = S(kCellPad, dpi);
    const std::string text = PeerCellText(p, column);
    const int room = ColumnWidths(bounds().w)[static_cast<size_t>(column)] - 2 * pad;
    const tk::UiFont* font = tk::loadFont(kFace, 9, p.IsSelf && column < 2);
    const std::wstring wide = win32::Widen(text);
    SIZE extent{};
    {
        win32::UniqueDc dc(CreateCompatibleDC(nullptr));
        win32::SelectGuard keep(dc.get(), font ? font->at(dpi) : nullptr);
        GetTextExtentPoint32W(dc.get(), wide.c_str(), static_cast<int>(wide.size()), &extent);
    }
    return extent.cx > room ? text + "\n" + detail : detail;
}

void PeerTableView::setTipText(const std::string& text) {
    if (text == tipText_ || !tip_) return;
    if (text.empty()) return hideTip();
    tipText_ = text;
    std::string lines = text;
    for (size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 2)) lines.insert(at, "\r");
    const std::wstring wide = win32::Widen(lines);
    TOOLINFOW ti{sizeof(ti)};
    ti.hwnd = hwnd();
    ti.uId = 1;
    ti.lpszText = const_cast<wchar_t*>(wide.c_str());
    SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void PeerTableView::updateTip(int x, int y) {
    const int row = rowAt(y), column = row >= 0 ? columnAt(x) : -1;
    if (row == tipRow_ && column == tipColumn_) return;
    hideTip();
    const std::string text = tipFor(row, column);
    if (text.empty()) return;
    if (!tip_) {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               0, 0, 0, 0, hwnd(), nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!tip_) return;
        TOOLINFOW ti{sizeof(ti)};
        ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        ti.hwnd = hwnd();
        ti.uId = 1;
        ti.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        // A width to wrap at: the tooltip then takes its line breaks (the cut cell, then the traffic).
        SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, S(480, dpi()));
    }
    tipRow_ = row;
    tipColumn_ = column;
    setTipText(text);
    TOOLINFOW ti{sizeof(ti)};
    ti.hwnd = hwnd();
    ti.uId = 1;
    POINT at{x, y + S(20, dpi())};
    ClientToScreen(hwnd(), &at);
    SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
}

bool PeerTableView::copySelected(Copy what) {
    const int row = selectedRow();
    if (row < 0) return false;
    const ipc::Peer& p = shown_[static_cast<size_t>(row)];
    const std::string text = what == Copy::Ip ? p.IP : what == Copy::Hostname ? p.Hostname : PeerRowText(p);
    if (!PutOnClipboard(hwnd(), text)) return false;
    if (onCopied) onCopied(text);
    return true;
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
    const int head = S(kHeadHeight, dpi), rowH = S(kRowHeight, dpi), pad = S(kCellPad, dpi);
    const auto widths = ColumnWidths(W);
    std::array<int, kPeerColumns> starts{};
    for (size_t i = 1; i < starts.size(); ++i) starts[i] = starts[i - 1] + widths[i - 1];
    const tk::UiFont* regular = tk::loadFont(kFace, 9, false);
    const tk::UiFont* bold = tk::loadFont(kFace, 9, true);

    g.fillRect(rc, colCard);
    g.clipRound(rc, S(10, dpi), false, [&] {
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
        const int visible = VisibleRows(H, dpi);
        if (visible <= 0) return;
        const int count = static_cast<int>(rows.size());
        const int first = std::clamp(offset_, 0, MaxOffset(count, visible));
        int y = head;
        for (int j = first; j < count && j < first + visible; ++j, y += rowH) {
            const ipc::Peer& p = rows[static_cast<size_t>(j)];
            Color fill = p.IsSelf ? colSelfRow : (j % 2 == 1 ? colRowAlt : colCard);
            if (!selectedIp_.empty() && p.IP == selectedIp_) fill = over(colAccent, fill, kSelectionAlpha);
            g.fillRect(tk::Rect{0, y, W, rowH}, fill);
            g.fillRect(tk::Rect{pad, y + rowH - 1, W - 2 * pad, 1}, colRowLine);
            const auto cells = cellsOf(p, stale_);
            for (size_t i = 0; i < cells.size(); ++i) {
                g.text(cells[i].text, cells[i].bold ? bold : regular, cells[i].color,
                       tk::Rect{starts[i] + pad, y, widths[i] - 2 * pad, rowH},
                       DT_END_ELLIPSIS | DT_VCENTER | (kRightAligned[i] ? DT_RIGHT : 0));
            }
        }
        // Rows out of view: a thin bar in the last column's padding says where the view is.
        if (count > visible) {
            const TrackPlace t = PeerScrollTrack(W, H, dpi);
            const Thumb thumb = ThumbOf(t.h, count, visible, first, S(kThumbMin, dpi));
            g.roundRect(tk::Rect{t.x, t.y, t.w, t.h}, t.w / 2, colRowLine, kNoColor, 0);
            g.roundRect(tk::Rect{t.x, t.y + thumb.pos, t.w, thumb.len}, t.w / 2,
                        dragging_ ? colTextFaint : colBtnSecondaryBorder, kNoColor, 0);
        }
    });
    if (hwnd_ && GetFocus() == hwnd_) {
        // A 2-pixel pen is centred on its path: one pixel in keeps it inside, as a field's outline.
        g.roundRect(tk::Rect{1, 1, W - 2, H - 2}, S(10, dpi), kNoColor, colInputFocus, 2);
    } else {
        g.roundRect(rc, S(10, dpi), kNoColor, colCardBorder, 1);
    }
}

}  // namespace brivel::ui
