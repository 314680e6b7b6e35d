// The peer table's input: sorting by a header click, selection by mouse and keyboard, the wheel and
// the scroll bar, the context menu, the tooltip and copying.
#include <algorithm>

#include <windows.h>
#include <commctrl.h>

#include "common/strings.h"
#include "platform/win32_util.h"
#include "tk/clipboard.h"
#include "tk/popup_menu.h"
#include "ui/display.h"
#include "ui/geometry.h"
#include "ui/peer_table.h"

namespace brivel::ui {

void PeerTableView::onWheel(WPARAM wParam) {
    offset_ = WheelOffset(offset_, static_cast<int>(shown_.size()), visibleRows(), static_cast<int64_t>(wParam));
    repaint();
}

int PeerTableView::rowAt(int y) const {
    const int dpi = this->dpi(), head = PeerHeadHeight(dpi, tk::TextScale()),
              rowH = PeerRowHeight(dpi, tk::TextScale());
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
    return MaxOffset(static_cast<int>(shown_.size()), visibleRows()) > 0 && y >= PeerHeadHeight(dpi, tk::TextScale()) &&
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
    if (y < PeerHeadHeight(dpi, tk::TextScale())) {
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
        const TrackPlace track = PeerScrollTrack(bounds().w, bounds().h, dpi, tk::TextScale());
        const Thumb thumb = ThumbOf(track.h, count, visible, offset_, tk::Scale(kThumbMin, dpi));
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
        const TrackPlace track = PeerScrollTrack(bounds().w, bounds().h, dpi, tk::TextScale());
        const int next = OffsetAtThumb(track.h, static_cast<int>(shown_.size()), visibleRows(), y - grabDy_ - track.y,
                                       tk::Scale(kThumbMin, dpi));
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
    tk::PopupMenu menu;
    if (!menu) return;
    for (int i = 0; i < 3; ++i) menu.add(static_cast<UINT>(i + 1), kMenuItems[i]);
    POINT pt{x, y};
    ClientToScreen(hwnd(), &pt);
    // The chosen entry comes back as WM_COMMAND to this window, like a menu of any other window.
    SetForegroundWindow(GetAncestor(hwnd(), GA_ROOT));
    menu.track(*this, TPM_RIGHTBUTTON, pt.x, pt.y);  // queued calls wait for the menu, as for every other one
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
    const int below = PeerHeadHeight(dpi, tk::TextScale()) + (row - offset_ + 1) * PeerRowHeight(dpi, tk::TextScale());
    showMenu(tk::Scale(kCellPad, dpi), std::min(below, static_cast<int>(rc.bottom)));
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
    const int dpi = this->dpi(), pad = tk::Scale(kCellPad, dpi);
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
        tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                               0, 0, hwnd(), nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!tip_) return;
        TOOLINFOW ti{sizeof(ti)};
        ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        ti.hwnd = hwnd();
        ti.uId = 1;
        ti.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        // A width to wrap at: the tooltip then takes its line breaks (the cut cell, then the traffic).
        SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, tk::Scale(480, dpi()));
    }
    tipRow_ = row;
    tipColumn_ = column;
    setTipText(text);
    TOOLINFOW ti{sizeof(ti)};
    ti.hwnd = hwnd();
    ti.uId = 1;
    POINT at{x, y + tk::Scale(20, dpi())};
    ClientToScreen(hwnd(), &at);
    SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
}

bool PeerTableView::copySelected(Copy what) {
    const int row = selectedRow();
    if (row < 0) return false;
    const ipc::Peer& p = shown_[static_cast<size_t>(row)];
    const std::string text = what == Copy::Ip ? p.IP : what == Copy::Hostname ? p.Hostname : PeerRowText(p);
    if (!tk::PutOnClipboard(hwnd(), text)) return false;
    if (onCopied) onCopied(text);
    return true;
}

}  // namespace brivel::ui
