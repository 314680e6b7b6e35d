// The read-only text view: painting its lines and the selection, the mouse and keys, scrolling,
// copying.
#include "tk/text_view.h"

#include <algorithm>
#include <climits>

#include <windowsx.h>

#include "platform/win32_util.h"
#include "tk/clipboard.h"
#include "tk/layout_math.h"
#include "tk/popup_menu.h"
#include "tk/theme.h"

namespace brivel::tk {
namespace {

// Holds the text three times, as given, widened, and with control characters turned to spaces, and
// shows the part placed by top_ in lines and left_ in pixels. Painting, measuring and hit testing
// use the drawable copy while copying uses the widened one, and one column number fits both
// because the replacement keeps each line's length. Paint, scroll and mouse messages are sorted
// out in WndProc. After a change of text or font, measure must run before updateScrollBars, which
// relies on its line height and widest line.
constexpr int kPad = 6;         // 96-DPI units around the text
constexpr int kArrowStep = 24;  // 96-DPI units a Left or Right key scrolls

// What ExtTextOut draws: no tab stops and no control characters, one cell each, so columns match.
std::wstring drawable(std::wstring s) {
    for (auto& c : s) {
        // One unit for one unit: "a\tb" stays three long, so a column found in the drawn line also
        // indexes the original.
        if (c < L' ') c = L' ';
    }
    return s;
}

// Width of the first n units of s in the font selected into dc.
int extentOf(HDC dc, const std::wstring& s, int n) {
    if (n <= 0) return 0;
    SIZE size{};
    GetTextExtentPoint32W(dc, s.c_str(), n, &size);
    return size.cx;
}

}  // namespace

Result<TextView*> TextView::New(tk::Widget* parent) {
    const Theme& th = CurrentTheme();
    std::unique_ptr<TextView> v(new TextView());
    TextView* raw = v.get();
    // The callbacks hold the raw pointer because v is moved away at the end; the object itself
    // stays where it is.
    if (auto r = v->init(parent, [raw](HDC dc, const tk::Rect& rc, int dpi) { raw->paint(dc, rc, dpi); }); !r)
        return Fail(r.error());
    HWND h = v->hwnd();
    // Scroll bars always there (greyed when not needed), so the text's room never jumps.
    SetWindowLongPtrW(h, GWL_STYLE, GetWindowLongPtrW(h, GWL_STYLE) | WS_VSCROLL | WS_HSCROLL);
    // The new style bits change the client area once the frame is recalculated, and the page size
    // below is taken from that area.
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    v->setBackground(th.card);
    v->setCursor(LoadCursorW(nullptr, IDC_IBEAM));
    v->setTabStop(true);
    v->mouseWheel.push_back([raw](int, int, WPARAM wp) {
        UINT perNotch = 3;
        // If the setting can't be read, perNotch keeps its 3 lines.
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
        const int delta = GET_WHEEL_DELTA_WPARAM(wp);
        // WHEEL_PAGESCROLL is the largest UINT, so it must be caught before the multiplication
        // below. Each such message moves one page, whatever the size of its delta.
        if (perNotch == WHEEL_PAGESCROLL) {
            raw->scrollLines(delta > 0 ? -raw->linesPerPage() : raw->linesPerPage());
            return;
        }
        // Whole lines, keeping the rest of a fine-grained wheel's turn for the next message.
        raw->wheelRest_ += delta * static_cast<int>(perNotch);
        // With 3 lines per notch, a delta of 30 adds 90, which gives no line and leaves 90; the
        // next 30 makes 180, which gives one line and leaves 60. Division rounds toward zero, so
        // turning back works the same way. A positive delta means up, hence the minus sign below.
        const int lines = raw->wheelRest_ / WHEEL_DELTA;
        raw->wheelRest_ -= lines * WHEEL_DELTA;
        raw->scrollLines(-lines);
    });
    v->measure();
    v->updateScrollBars();
    return parent->adopt(std::move(v));
}

int TextView::pad() const {
    return Scale(kPad, dpi());
}

std::string TextView::text() const {
    std::string out;
    for (const auto& line : source_) {
        // Compared by address, not content, so a later line equal to the first still gets its
        // break. No break follows the last line.
        if (&line != &source_.front()) out += "\r\n";
        out += line;
    }
    return out;
}

void TextView::setLines(const std::vector<std::string>& lines) {
    // Setting the same text again keeps the selection, the scroll position and a drag in progress.
    if (lines == source_) return;
    // Asked while the old lines are still in place: a view that showed its end stays at the end
    // when the text grows.
    const bool follow = ShowsLastLine(top_, lineCount(), linesPerPage());
    source_ = lines;
    lines_.clear();
    drawn_.clear();
    for (const auto& line : lines) {
        lines_.push_back(win32::Widen(line));
        drawn_.push_back(drawable(lines_.back()));
    }
    // The old positions may lie outside the new lines, so the selection goes, and the drag that
    // would extend it ends too.
    anchor_ = caret_ = {};
    dragging_ = false;
    measure();
    top_ = ClampTop(follow ? lineCount() : top_, lineCount(), linesPerPage());
    updateScrollBars();
    repaint();
}

// Measures the drawable lines in a memory DC, so it works outside painting. Without a DC the
// earlier figures stay.
void TextView::measure() {
    win32::UniqueDc dc(CreateCompatibleDC(nullptr));
    if (!dc) return;
    win32::SelectGuard keep(dc.get(), font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    // At least 1, because linesPerPage, posAt and paint divide by it.
    if (GetTextMetricsW(dc.get(), &tm)) lineHeight_ = std::max(1, static_cast<int>(tm.tmHeight));
    widths_.clear();
    widest_ = 0;
    for (const auto& line : drawn_) {
        widths_.push_back(extentOf(dc.get(), line, static_cast<int>(line.size())));
        widest_ = std::max(widest_, widths_.back());
    }
}

// Counts whole lines between the paddings: a client height of 200 with a padding of 6 and lines of
// 16 gives 188 / 16 = 11. A window too low for one line still counts as 1, so paging keeps moving.
int TextView::linesPerPage() const {
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    return std::max(1, static_cast<int>(rc.bottom - 2 * pad()) / lineHeight_);
}

void TextView::updateScrollBars() {
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    const int room = std::max(1, static_cast<int>(rc.right));
    // A widest line of 500 with a padding of 6 in a room of 400 lets left_ reach 112; text that
    // fits forces it back to 0.
    left_ = std::clamp(left_, 0, std::max(0, widest_ + 2 * pad() - room));
    SCROLLINFO v{sizeof(v), SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL};
    // The range includes its maximum: 100 lines give 99, and with a page of 11 the thumb stops at
    // 99 - 11 + 1 = 89, where the last full page starts.
    v.nMax = std::max(0, lineCount() - 1);
    v.nPage = static_cast<UINT>(linesPerPage());
    v.nPos = top_;
    SetScrollInfo(hwnd_, SB_VERT, &v, TRUE);
    SCROLLINFO h{sizeof(h), SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL};
    h.nMax = widest_ + 2 * pad() - 1;
    h.nPage = static_cast<UINT>(room);
    h.nPos = left_;
    SetScrollInfo(hwnd_, SB_HORZ, &h, TRUE);
}

// Takes any line number, in range or not, and leaves the window alone when the clamped result is
// the current top.
void TextView::scrollToLine(int top) {
    const int clamped = ClampTop(top, lineCount(), linesPerPage());
    if (clamped == top_) return;
    top_ = clamped;
    // Only the thumb moves: redrawing the whole bar costs more than the page of text.
    SCROLLINFO v{sizeof(v), SIF_POS | SIF_DISABLENOSCROLL};
    v.nPos = top_;
    SetScrollInfo(hwnd_, SB_VERT, &v, TRUE);
    repaint();
}

void TextView::scrollLines(int delta) {
    scrollToLine(top_ + delta);
}

void TextView::scrollPixels(int delta) {
    const int before = left_;
    left_ += delta;
    updateScrollBars();  // clamps
    // Compared after the clamp, so a push against either end doesn't repaint.
    if (left_ != before) repaint();
}

void TextView::onScrollBar(int bar, int code) {
    SCROLLINFO si{sizeof(si), SIF_ALL};
    GetScrollInfo(hwnd_, bar, &si);
    const int page = static_cast<int>(si.nPage);
    int pos = si.nPos;
    // The vertical bar counts in lines and the horizontal one in pixels, so their steps differ.
    const int line = bar == SB_VERT ? 1 : Scale(kArrowStep, dpi());
    switch (code) {
        case SB_LINEUP: pos -= line; break;
        case SB_LINEDOWN: pos += line; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: pos = si.nTrackPos; break;  // 32 bits, unlike the message's 16
        case SB_TOP: pos = 0; break;
        // Far beyond the end, for the clamps below to pull back; half of INT_MAX leaves room for
        // the sums on the way.
        case SB_BOTTOM: pos = INT_MAX / 2; break;
        default: return;
    }
    if (bar == SB_VERT) {
        scrollToLine(pos);
    } else {
        // scrollPixels takes a distance, so the target is turned into one from left_.
        scrollPixels(pos - left_);
    }
}

TextPos TextView::posAt(int x, int y) const {
    if (lines_.empty()) return {};
    const int offset = y - pad();
    // Rounds down above the text as well: with lines of 16, offsets -1 to -16 give one line above
    // top_ and -17 gives two. Plain division would put -1 on line top_ itself.
    const int line = top_ + (offset >= 0 ? offset / lineHeight_ : -1 - (-offset - 1) / lineHeight_);
    if (line < 0) return {0, 0};
    // Below the text the answer is the end of the last line, so a drag past it takes in the whole
    // line.
    if (line >= lineCount()) return {lineCount() - 1, static_cast<int>(lines_.back().size())};
    const std::wstring& s = drawn_[static_cast<size_t>(line)];
    // Receives, for each unit, the width of the line up to and including that unit.
    std::vector<int> extents(s.size());
    win32::UniqueDc dc(CreateCompatibleDC(nullptr));
    win32::SelectGuard keep(dc.get(), font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    if (!s.empty() && !GetTextExtentExPointW(dc.get(), s.c_str(), static_cast<int>(s.size()), INT_MAX, nullptr,
                                             extents.data(), &size))
        return {line, 0};
    // From window to text coordinates: x 50 with a padding of 6 and left_ at 100 is 144 pixels
    // into the line.
    return {line, ColumnAtX(s, extents, x - pad() + left_)};
}

// The caret may lie before the anchor; the readers of the selection put the two in order with
// Ordered. The positions aren't checked here.
void TextView::select(TextPos anchor, TextPos caret) {
    anchor_ = anchor;
    caret_ = caret;
    repaint();
}

void TextView::selectAll() {
    if (lines_.empty()) return;
    select({0, 0}, {lineCount() - 1, static_cast<int>(lines_.back().size())});
}

std::string TextView::selectedText() const {
    // Taken from the widened lines, so tabs come back as tabs although they are drawn as spaces.
    return win32::Narrow(TextOfRange(lines_, Ordered(anchor_, caret_)));
}

bool TextView::copySelection() {
    const std::wstring text = TextOfRange(lines_, Ordered(anchor_, caret_));
    // An empty selection returns false before the clipboard is touched, so its contents survive.
    return !text.empty() && PutOnClipboard(hwnd_, text);
}

void TextView::paint(HDC dc, const tk::Rect& rc, int dpi) {
    const Theme& th = CurrentTheme();
    RECT all{rc.x, rc.y, rc.x + rc.w, rc.y + rc.h};
    FillRect(dc, &all, backgroundBrush());
    // Comes after the fill, so a view without lines still clears what was there.
    if (lines_.empty()) return;
    win32::SelectGuard keep(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Resolve(th.text));
    const int padding = Scale(kPad, dpi), x = padding - left_;
    const RECT clip{padding, padding, rc.w - padding, rc.h - padding};
    const TextRange selected = Ordered(anchor_, caret_);
    // One past the last row to draw. The extra 1 covers a line cut by the bottom edge: 188 pixels
    // of room and lines of 16 give 11 whole rows and a twelfth that the clip trims.
    const int last = std::min(lineCount(), top_ + (rc.h - 2 * padding) / lineHeight_ + 1);
    // Made at the first selected row and kept for the rows after it; a page without a selection
    // creates none.
    win32::UniqueGdi selectionBrush;
    for (int i = top_; i < last; ++i) {
        const std::wstring& s = drawn_[static_cast<size_t>(i)];
        const int y = padding + (i - top_) * lineHeight_;
        const auto [from, to] = ColumnsInRange(selected, i, static_cast<int>(s.size()));
        // A selected line break shows as a space's width after the line.
        const bool breakSelected = !selected.empty() && i >= selected.from.line && i < selected.to.line;
        if (to > from || breakSelected) {
            if (!selectionBrush) selectionBrush.reset(CreateSolidBrush(Resolve(th.textSelection)));
            RECT band{x + extentOf(dc, s, from), y, x + extentOf(dc, s, to) + (breakSelected ? lineHeight_ / 3 : 0),
                      y + lineHeight_};
            // FillRect knows nothing of the clip used for the text, so without this a band
            // scrolled sideways would cover the padding.
            IntersectRect(&band, &band, &clip);
            FillRect(dc, &band, static_cast<HBRUSH>(selectionBrush.get()));
        }
        ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, s.c_str(), static_cast<UINT>(s.size()), nullptr);
    }
}

// Draws the whole page into a memory bitmap and copies the dirty part to the window, which avoids
// flicker. The bitmap is kept between paints and remade when the client size changes.
void TextView::paintPage() {
    const win32::PaintDc target(hwnd_);
    RECT rc{};
    if (!target.get() || !GetClientRect(hwnd_, &rc) || rc.right <= 0 || rc.bottom <= 0) return;
    if (!bufferDc_ || bufferSize_.cx != rc.right || bufferSize_.cy != rc.bottom) {
        // The DC goes first, since a bitmap can't be deleted while it is selected into one. Should
        // a step below fail, the missing DC makes the next paint try again.
        bufferDc_.reset();
        bufferBitmap_.reset(CreateCompatibleBitmap(target.get(), rc.right, rc.bottom));
        if (!bufferBitmap_) return;
        bufferDc_.reset(CreateCompatibleDC(target.get()));
        if (!bufferDc_) return;
        SelectObject(bufferDc_.get(), bufferBitmap_.get());  // stays selected until the DC goes
        bufferSize_ = {rc.right, rc.bottom};
    }
    HDC dc = bufferDc_.get();
    paint(dc, tk::Rect{0, 0, rc.right, rc.bottom}, dpi());
    // The keyboard's place, while the keyboard is in use, as the kit's other widgets show it.
    if (GetFocus() == hwnd_ && !(SendMessageW(hwnd_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
        RECT r{2, 2, rc.right - 2, rc.bottom - 2};
        // DrawFocusRect inverts pixels, so a second call would erase it; the page drawn afresh
        // just above ensures it shows.
        DrawFocusRect(dc, &r);
    }
    const RECT& dirty = target.info().rcPaint;
    BitBlt(target.get(), dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, dc, dirty.left,
           dirty.top, SRCCOPY);
}

void TextView::onMouse(UINT msg, int x, int y, WPARAM keys) {
    switch (msg) {
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd_);
            const TextPos at = posAt(x, y);
            // With Shift the old anchor stays and the click extends the selection to the new
            // caret.
            if (!(keys & MK_SHIFT)) anchor_ = at;
            caret_ = at;
            dragging_ = true;
            repaint();
            break;
        }
        case WM_MOUSEMOVE: {
            // The button state is tested too, as the release may have gone to another window and
            // left dragging_ set.
            if (!dragging_ || !(keys & MK_LBUTTON)) break;
            // Past the top or the bottom edge the text scrolls along with the selection.
            RECT rc{};
            GetClientRect(hwnd_, &rc);
            // One line per mouse message, and before posAt, so the caret is looked up in the text
            // as scrolled.
            if (y < 0) scrollLines(-1);
            if (y >= rc.bottom) scrollLines(1);
            caret_ = posAt(x, std::clamp(y, 0, static_cast<int>(rc.bottom) - 1));
            repaint();
            break;
        }
        case WM_LBUTTONUP: dragging_ = false; break;
        default: break;
    }
}

void TextView::showMenu(int x, int y) {
    PopupMenu menu;
    if (!menu) return;
    const bool any = !Ordered(anchor_, caret_).empty();
    menu.add(1, kMenuItems[0], any);
    menu.add(2, kMenuItems[1], !lines_.empty());
    // The chosen entry comes back as the result; a dismissed menu gives 0, which matches neither
    // test below.
    const UINT cmd = menu.track(*this, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y);  // queued calls wait for it
    if (cmd == 1) (void)copySelection();  // nothing to copy, or the clipboard busy: nothing is pasted
    if (cmd == 2) selectAll();
}

// Returns true for a key used here. A plain C, A or Insert returns false.
bool TextView::onKey(WPARAM key) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    switch (key) {
        case 'C':
        case VK_INSERT:
            if (!ctrl) return false;
            (void)copySelection();  // nothing to copy, or the clipboard busy: nothing is pasted
            return true;
        case 'A':
            if (!ctrl) return false;
            selectAll();
            return true;
        case VK_UP: scrollLines(-1); return true;
        case VK_DOWN: scrollLines(1); return true;
        case VK_PRIOR: scrollLines(-linesPerPage()); return true;
        case VK_NEXT: scrollLines(linesPerPage()); return true;
        case VK_LEFT: scrollPixels(-Scale(kArrowStep, dpi())); return true;
        case VK_RIGHT: scrollPixels(Scale(kArrowStep, dpi())); return true;
        case VK_HOME:
            if (ctrl) scrollToLine(0);
            scrollPixels(-left_);
            return true;
        case VK_END:
            // One past the last line, which the clamp turns into the start of the last page.
            if (ctrl) scrollToLine(lineCount());
            return true;
        default: return PaintWidget::onKey(key);
    }
}

LRESULT TextView::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SETFONT:
            // The handle is stored without taking ownership, so the sender must keep the font
            // alive while the view uses it.
            font_ = reinterpret_cast<HFONT>(wp);
            measure();
            updateScrollBars();
            if (LOWORD(lp)) repaint();
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
        case WM_PAINT: paintPage(); return 0;
        case WM_PRINTCLIENT: {  // a copy of the page into the caller's DC (PrintWindow, tests)
            RECT rc{};
            GetClientRect(hwnd_, &rc);
            paint(reinterpret_cast<HDC>(wp), tk::Rect{0, 0, rc.right, rc.bottom}, dpi());
            return 0;
        }
        case WM_SIZE: {
            const LRESULT r = PaintWidget::WndProc(msg, wp, lp);
            // A taller window fits more lines, so the old top may now be too far down. It is
            // corrected before updateScrollBars writes it to the bar.
            top_ = ClampTop(top_, lineCount(), linesPerPage());
            updateScrollBars();
            return r;
        }
        case WM_VSCROLL:
        case WM_HSCROLL: onScrollBar(msg == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(wp)); return 0;
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE:
        // Breaks instead of returning, so the base class gets the mouse message as well.
        case WM_LBUTTONUP: onMouse(msg, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), wp); break;
        case WM_CONTEXTMENU: {
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            if (lp == -1) {  // the keyboard's menu key: under the text's top-left corner
                pt = {pad(), pad()};
                ClientToScreen(hwnd_, &pt);
            }
            showMenu(pt.x, pt.y);
            return 0;
        }
        default: break;
    }
    return PaintWidget::WndProc(msg, wp, lp);
}

}  // namespace brivel::tk
