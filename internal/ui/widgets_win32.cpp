// The client's widgets.
#include "ui/widgets.h"

#include <algorithm>

#include "common/scope_exit.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "ui/geometry.h"

namespace brivel::ui {

using win32::Narrow;
using win32::Widen;

namespace {

constexpr const char* kFace = "Microsoft YaHei UI";

// Answers both text messages from one string. Lengths are in wide characters after Widen, not in
// bytes of the std::string, and leave out the terminator. For WM_GETTEXT, wp is the buffer size
// with the terminator: "hello" into a buffer of 4 copies "hel", ends it with a null and returns 3.
LRESULT answerText(const std::string& text, UINT msg, WPARAM wp, LPARAM lp) {
    const std::wstring w = Widen(text);
    if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(w.size());
    // Must come before the subtraction below: 0 - 1 would wrap to a huge size and the copy would
    // run past the buffer.
    if (wp == 0) return 0;
    const size_t n = std::min<size_t>(w.size(), static_cast<size_t>(wp) - 1);
    auto* out = reinterpret_cast<wchar_t*>(lp);
    std::copy_n(w.c_str(), n, out);
    out[n] = L'\0';
    return static_cast<LRESULT>(n);
}

}  // namespace

UINT WidgetStateMessage() {
    // Registered once per process. Windows gives the same number for the same string to other
    // processes in the session, so a test program can send the message.
    static const UINT msg = RegisterWindowMessageW(L"Brivel.WidgetState");
    return msg;
}

void paintBuffered(HWND hwnd, const std::function<void(HDC, const tk::Rect&)>& draw) {
    const win32::PaintDc paint(hwnd);
    HDC dc = paint.get();
    if (!dc) return;
    RECT rc{};
    if (!GetClientRect(hwnd, &rc) || rc.right <= 0 || rc.bottom <= 0) return;
    const win32::UniqueDc mem(CreateCompatibleDC(dc));
    const win32::UniqueGdi bmp(CreateCompatibleBitmap(dc, rc.right, rc.bottom));
    if (!mem || !bmp) return;
    const win32::SelectGuard selected(mem.get(), bmp.get());
    draw(mem.get(), tk::Rect{0, 0, rc.right, rc.bottom});
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem.get(), 0, 0, SRCCOPY);
}

// ---- PaintWidget -------------------------------------------------------------------------------

Result<PaintWidget*> PaintWidget::New(tk::Widget* parent, PaintFn paint) {
    // The pointer owns the widget until init has succeeded, so a failed create frees it; only a
    // working widget is handed to the parent.
    std::unique_ptr<PaintWidget> w(new PaintWidget());
    if (auto r = w->init(parent, std::move(paint)); !r) return Fail(r.error());
    return parent->adopt(std::move(w));
}

Result<void> PaintWidget::init(tk::Widget* parent, PaintFn paint) {
    // Set before create, so a paint that arrives as soon as the window exists finds its function.
    paintFn = std::move(paint);
    if (auto r = create(parent); !r) return r;
    mouseDown.push_back([this](int, int, int button) {
        if (button != tk::kLeftButton || !isEnabled()) return;
        down = true;
        repaint();
    });
    mouseUp.push_back([this](int, int, int button) {
        if (button != tk::kLeftButton) return;
        bool wasDown;
        std::function<void()> click;
        // The state is settled and the handler copied before the click runs. The handler may call
        // setClickable, which would otherwise replace the function while it is executing.
        wasDown = down;
        down = false;
        click = onClick;
        repaint();
        // A click needs a press that began here and is still held: WM_MOUSELEAVE clears down, so a
        // release after that does nothing. Enabled is tested again because it can change between
        // press and release.
        if (wasDown && isEnabled() && click) click();
    });
    mouseMove.push_back([this](int, int, int) {
        bool was = hover;
        hover = true;
        // Moves come in a stream; only the first one after entering changes the look.
        if (!was) repaint();
    });
    return {};
}

bool PaintWidget::isEnabled() {
    return enabled;
}

std::tuple<bool, bool, bool> PaintWidget::states() {
    return {hover, down, enabled};
}

void PaintWidget::setEnabled(bool e) {
    bool stop;
    enabled = e;
    // Both flags decide the tab stop here and in setClickable, so the two can be called in either
    // order.
    stop = clickable && enabled;
    setTabStop(stop);
    repaint();
}

void PaintWidget::setClickable(std::function<void()> click) {
    bool stop;
    clickable = true;
    onClick = std::move(click);
    stop = enabled;
    setCursor(LoadCursorW(nullptr, IDC_HAND));
    setTabStop(stop);  // what the mouse can press, the keyboard can reach
}

bool PaintWidget::onKey(WPARAM key) {
    if (key != VK_SPACE && key != VK_RETURN) return false;
    std::function<void()> click;
    if (!clickable || !enabled) return false;
    click = onClick;
    if (click) click();
    return true;
}

void PaintWidget::showPointerState(bool hovered, bool pressed) {
    hover = hovered;
    down = pressed;
    repaint();
}

void PaintWidget::repaint() {
    ++repaints_;
    invalidate();
}

LRESULT PaintWidget::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WidgetStateMessage()) {
        LRESULT bits = (enabled ? kStateEnabled : 0) | (hover ? kStateHover : 0) | (down ? kStateDown : 0) |
               (clickable ? kStateClickable : 0);
        return bits | extraState();
    }
    switch (msg) {
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            return answerText(accessibleText(), msg, wp, lp);
        case WM_PAINT:
            paintBuffered(hwnd_, [this](HDC dc, const tk::Rect& rc) {
                if (paintFn) paintFn(dc, rc, dpi());
                // The keyboard's place, while the keyboard is in use (Windows hides it after a click).
                if (GetFocus() == hwnd_ && !(SendMessageW(hwnd_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
                    RECT r{rc.x + 2, rc.y + 2, rc.x + rc.w - 2, rc.y + rc.h - 2};
                    DrawFocusRect(dc, &r);
                }
            });
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_UPDATEUISTATE:
            repaint();
            break;
        case WM_GETDLGCODE:
            // Enter presses the focused widget instead of the window's default action.
            if (lp && reinterpret_cast<const MSG*>(lp)->message == WM_KEYDOWN &&
                reinterpret_cast<const MSG*>(lp)->wParam == VK_RETURN)
                return DLGC_WANTMESSAGE | extraDlgCode();
            return extraDlgCode();
        case WM_KEYDOWN:
            if (onKey(wp)) return 0;
            break;
        case WM_MOUSEMOVE:
            if (!tracking) {
                TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd_, 0};
                TrackMouseEvent(&tme);
                tracking = true;
            }
            break;
        case WM_MOUSELEAVE: {
            tracking = false;
            bool wasSet = hover || down;
            hover = down = false;
            if (wasSet) repaint();
            break;
        }
        default:
            break;
    }
    return CustomWidget::WndProc(msg, wp, lp);
}

// ---- Card ---------------------------------------------------------------------------------

Result<Card*> Card::New(tk::Widget* parent, int radius, Color fill, Color border, bool shadow) {
    std::unique_ptr<Card> c(new Card());
    c->radius_ = radius;
    c->fill_ = fill;
    c->border_ = border;
    c->shadow_ = shadow;
    if (auto r = c->create(parent); !r) return Fail(r.error());
    c->setBackground(fill);  // what child controls (line edits) draw their background with
    return parent->adopt(std::move(c));
}

void Card::setFocused(bool on) {
    focusedOn_ = on;
    invalidate();
}

bool Card::focusedOn() {
    return focusedOn_;
}

void Card::paint(HDC dc, const tk::Rect& rc) {
    Gfx g{dc, dpi()};
    g.fillRect(rc, colBg);
    const int d = dpi();
    const int radius = d == 96 ? radius_ : d * radius_ / 96;
    if (shadow_) g.roundRect(tk::Rect{0, 1, rc.w, rc.h - 2}, radius, colCardShadow, kNoColor, 0);
    bool outlined = focusedOn_ && focus != 0;
    if (!outlined) {
        g.roundRect(rc, radius, fill_, border_, 1);
        return;
    }
    // A 2-pixel pen is centred on its path: one pixel in from the edge keeps both pixels of the
    // outline inside the card instead of losing one to the clip.
    g.roundRect(rc, radius, fill_, kNoColor, 0);
    g.roundRect(tk::Rect{1, 1, rc.w - 2, rc.h - 2}, radius, kNoColor, focus, 2);
}

LRESULT Card::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WidgetStateMessage()) return focusedOn() ? kStateFocused : 0;
    switch (msg) {
        case WM_PAINT:
            paintBuffered(hwnd_, [this](HDC dc, const tk::Rect& rc) { paint(dc, rc); });
            return 0;
        case WM_ERASEBKGND:
            return 1;
        default:
            return Composite::WndProc(msg, wp, lp);
    }
}

// ---- TextLabel ---------------------------------------------------------------------------------

Result<TextLabel*> TextLabel::New(tk::Widget* parent, const std::string& text, const UiFont* font, Color color,
                                  Color bg, UINT format, int padX) {
    std::unique_ptr<TextLabel> l(new TextLabel());
    l->text_ = text;
    // Only the pointer is kept, so the font must live as long as the label uses it.
    l->font_ = font;
    l->color_ = color;
    l->bg_ = bg;
    l->format_ = format;
    l->padX_ = padX;
    // Moving the unique_ptr to the parent does not move the label, so the pointer in the paint
    // function stays valid.
    TextLabel* raw = l.get();
    if (auto r = l->init(parent, [raw](HDC dc, const tk::Rect& rc, int dpi) { raw->paint(dc, rc, dpi); }); !r)
        return Fail(r.error());
    return parent->adopt(std::move(l));
}

void TextLabel::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    repaint();
}

void TextLabel::setColor(Color c) {
    color_ = c;
    repaint();
}

TextLabel* TextLabel::setPadR(int padR) {
    padR_ = padR;
    repaint();
    return this;
}

std::string TextLabel::text() {
    return text_;
}

Color TextLabel::color() {
    return color_;
}

void TextLabel::paint(HDC dc, const tk::Rect& rc, int dpi) {
    std::string text;
    Color color;
    int padR;
    text = text_;
    color = color_;
    padR = padR_;
    Gfx g{dc, dpi};
    g.fillRect(rc, bg_);
    const int left = S(padX_, dpi);
    // With 12 pixels left and 6 right after scaling, a label 100 wide has 82 for its text; one
    // only 10 wide gets 0 instead of -8.
    const int width = std::max(0, rc.w - left - S(padR, dpi));
    g.text(text, font_, color, tk::Rect{left, 0, width, rc.h}, format_ | DT_VCENTER);
}

// ---- ShellWindow, layouts ----------------------------------------------------------------------

Result<std::unique_ptr<ShellWindow>> ShellWindow::New(tk::MainWindow* window) {
    auto s = std::make_unique<ShellWindow>();
    s->window_ = window;
    ShellWindow* raw = s.get();
    // The hook holds a raw pointer and is not taken out again here, so the returned object has to
    // stay alive while the window still runs its hooks.
    window->hooks.push_back([raw](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // A single resize can bring both messages, and WM_WINDOWPOSCHANGED also comes for plain
        // moves, so onResize must cope with calls where the size is unchanged.
        if ((msg == WM_SIZE || msg == WM_WINDOWPOSCHANGED) && raw->onResize) raw->onResize();
        // No value means not handled: the hook only watches, and the window goes on with the
        // message.
        return std::nullopt;
    });
    return s;
}

std::unique_ptr<tk::Layout> vboxLayout(tk::Margins margins, int spacing) {
    return std::make_unique<tk::Layout>(tk::Layout::Direction::Vertical, margins, spacing);
}

std::unique_ptr<tk::Layout> hboxLayout(tk::Margins margins, int spacing) {
    return std::make_unique<tk::Layout>(tk::Layout::Direction::Horizontal, margins, spacing);
}

void setBg(tk::Widget* w, Color c) {
    w->setBackground(c);
}

// ---- CapsuleButton -----------------------------------------------------------------------------

Result<CapsuleButton*> CapsuleButton::New(tk::Widget* parent, const std::string& text, btnStyle style) {
    std::unique_ptr<CapsuleButton> b(new CapsuleButton());
    b->text_ = text;
    b->style_ = style;
    CapsuleButton* raw = b.get();
    if (auto r = b->init(parent, [raw](HDC dc, const tk::Rect& rc, int dpi) { raw->paint(dc, rc, dpi); }); !r)
        return Fail(r.error());
    return parent->adopt(std::move(b));
}

void CapsuleButton::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    repaint();
}

std::string CapsuleButton::text() {
    return text_;
}

void CapsuleButton::paint(HDC dc, const tk::Rect& rc, int dpi) {
    auto [hov, dn, en] = states();
    const std::string label = text();
    Gfx g{dc, dpi};
    g.fillRect(rc, colCard);
    const int radius = ButtonRadius(rc.h, dpi);
    const UINT centred = DT_CENTER | DT_VCENTER;
    if (!en) {
        g.roundRect(rc, radius, colBtnDisabledBg, colBtnDisabledBorder, 1);
        g.text(label, loadFont(kFace, 9, false), colBtnDisabledText, rc, centred);
        return;
    }
    if (style_ != btnPrimary) {
        g.roundRect(rc, radius, colCard, hov ? colInputFocus : colBtnSecondaryBorder, 1);
        g.text(label, loadFont(kFace, 9, true), hov ? colAccent : colBtnSecondaryText, rc, centred);
        return;
    }
    Color from = hov ? colAccentHover : colAccent;
    Color to = colAccentEnd;
    if (dn) from = to = colAccentDown;
    g.clipRound(rc, radius, false, [&] { g.gradient(rc, from, to, true); });
    g.text(label, loadFont(kFace, 9, true), colOnAccent, rc, centred);
}

// ---- CheckBox ----------------------------------------------------------------------------------

Result<CheckBox*> CheckBox::New(tk::Widget* parent, const std::string& text, bool checked) {
    std::unique_ptr<CheckBox> c(new CheckBox());
    c->text_ = text;
    c->checked_ = checked;
    CheckBox* raw = c.get();
    if (auto r = c->init(parent, [raw](HDC dc, const tk::Rect& rc, int dpi) { raw->paint(dc, rc, dpi); }); !r)
        return Fail(r.error());
    c->setClickable([raw] { raw->toggle(); });
    return parent->adopt(std::move(c));
}

void CheckBox::toggle() {
    bool now;
    std::function<void(bool)> handler;
    checked_ = !checked_;
    now = checked_;
    handler = onToggle;
    repaint();
    if (handler) handler(now);
}

void CheckBox::setChecked(bool on) {
    if (on == checked_) return;
    checked_ = on;
    repaint();
}

bool CheckBox::isChecked() {
    return checked_;
}

LRESULT CheckBox::extraState() {
    return isChecked() ? kStateChecked : 0;
}

void CheckBox::paint(HDC dc, const tk::Rect& rc, int dpi) {
    auto [hov, dn, en] = states();
    (void)dn;
    const bool checked = isChecked();
    Gfx g{dc, dpi};
    g.fillRect(rc, colCard);
    const CheckGeometry geo = CheckBoxGeometry(rc.w, rc.h, dpi);
    const tk::Rect square{geo.x, geo.y, geo.w, geo.h};
    if (!en) {
        g.roundRect(square, 4, colDisabled, colDisabled, 1);
    } else if (checked) {
        g.roundRect(square, 4, colAccent, colAccent, 1);
    } else {
        g.roundRect(square, 4, colInputBg, hov ? colInputFocus : colInputBorder, 1);
    }
    if (checked && en) {
        LOGBRUSH lb{BS_SOLID, colOnAccent, 0};
        const win32::UniqueGdi pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID, static_cast<DWORD>(S(2, dpi)), &lb, 0, nullptr));
        if (pen) {
            const win32::SelectGuard selected(dc, pen.get());
            POINT pts[3];
            for (int i = 0; i < 3; ++i) pts[i] = POINT{geo.mark[i][0], geo.mark[i][1]};
            Polyline(dc, pts, 3);
        }
    }
    g.text(text_, loadFont(kFace, 9, false), en ? colTextDim : colDisabledText,
           tk::Rect{geo.textX, 0, geo.textW, rc.h}, DT_VCENTER);
}

// ---- SelectBox ---------------------------------------------------------------------------------

Result<SelectBox*> SelectBox::New(tk::Widget* parent, std::vector<std::string> labels, int sel) {
    std::unique_ptr<SelectBox> s(new SelectBox());
    s->labels_ = std::move(labels);
    s->sel_ = sel;
    SelectBox* raw = s.get();
    if (auto r = s->init(parent, [raw](HDC dc, const tk::Rect& rc, int dpi) { raw->paint(dc, rc, dpi); }); !r)
        return Fail(r.error());
    s->setClickable([raw] { raw->popup(); });
    return parent->adopt(std::move(s));
}

void SelectBox::setSel(int index) {
    if (index < 0 || index >= static_cast<int>(labels_.size()) || index == sel_) return;
    sel_ = index;
    repaint();
}

int SelectBox::selIndex() {
    return sel_;
}

std::string SelectBox::accessibleText() {
    return (sel_ >= 0 && sel_ < static_cast<int>(labels_.size())) ? labels_[sel_] : std::string();
}

LRESULT SelectBox::extraState() {
    return static_cast<LRESULT>(selIndex() + 1) << 8;
}

void SelectBox::paint(HDC dc, const tk::Rect& rc, int dpi) {
    auto [hov, dn, en] = states();
    (void)en;
    const std::string shown = accessibleText();
    const bool active = hov || dn;
    Gfx g{dc, dpi};
    g.fillRect(rc, colCard);
    g.roundRect(rc, S(10, dpi), colInputBg, active ? colInputFocus : colInputBorder, 1);
    g.text(shown, loadFont(kFace, 9, false), colText, tk::Rect{S(12, dpi), 0, rc.w - S(36, dpi), rc.h}, DT_VCENTER);
    LOGBRUSH lb{BS_SOLID, active ? colAccent : colTextDim, 0};
    const win32::UniqueGdi pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID, static_cast<DWORD>(S(2, dpi)), &lb, 0, nullptr));
    if (pen) {
        const win32::SelectGuard selected(dc, pen.get());
        const int cx = rc.w - S(18, dpi), cy = rc.h / 2;
        // A chevron through the corners of the drop-down triangle.
        POINT pts[3] = {{cx - S(4, dpi), cy - S(2, dpi)}, {cx, cy + S(3, dpi)}, {cx + S(4, dpi), cy - S(2, dpi)}};
        Polyline(dc, pts, 3);
    }
}

std::vector<std::pair<std::string, bool>> SelectBox::popupItems() {
    std::vector<std::pair<std::string, bool>> items;
    for (size_t i = 0; i < labels_.size(); ++i) {
        const bool current = static_cast<int>(i) == sel_;
        items.emplace_back((current ? "✓  " : "   ") + labels_[i], current);
    }
    return items;
}

bool SelectBox::onKey(WPARAM key) {
    if (key != VK_UP && key != VK_DOWN) return PaintWidget::onKey(key);
    int next;
    if (!enabled) return true;
    next = sel_ + (key == VK_DOWN ? 1 : -1);
    if (next < 0 || next >= static_cast<int>(labels_.size())) return true;
    choose(next + 1);
    return true;
}

void SelectBox::choose(int result) {
    if (result <= 0) return;
    const int c = result - 1;
    std::function<void(int)> handler;
    if (c < static_cast<int>(labels_.size())) sel_ = c;
    handler = onSel;
    repaint();
    if (handler) handler(c);
}

void SelectBox::popup() {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    const auto items = popupItems();
    for (size_t i = 0; i < items.size(); ++i) {
        bool ok = true;
        const std::wstring text = Widen(items[i].first, &ok);
        if (!ok) continue;  // a label with a NUL cannot be shown; the others keep their ids
        AppendMenuW(menu, MF_STRING | (items[i].second ? MF_CHECKED : 0), i + 1, text.c_str());
    }
    POINT anchor{0, bounds().h};
    ClientToScreen(hwnd_, &anchor);
    tk::App::ModalScope modal;
    const int result = static_cast<int>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, anchor.x,
                                                         anchor.y, hwnd_, nullptr));
    DestroyMenu(menu);
    choose(result);
}

// ---- FocusEdit, FieldBox -----------------------------------------------------------------------

Result<FocusEdit*> FocusEdit::New(tk::Widget* parent) {
    std::unique_ptr<FocusEdit> e(new FocusEdit());
    if (auto r = e->create(parent); !r) return Fail(r.error());
    return parent->adopt(std::move(e));
}

namespace {

// Height of one line of the edit's font, plus the control's own inner margins.
int editLineHeight(HWND h) {
    HDC dc = GetDC(h);
    if (!dc) return 0;
    const ScopeExit release([&] { ReleaseDC(h, dc); });
    TEXTMETRICW tm{};
    {
        const win32::SelectGuard selected(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
        GetTextMetricsW(dc, &tm);
    }
    return tm.tmHeight + 2;
}

}  // namespace

LRESULT FocusEdit::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETFOCUS && onFocus) onFocus(true);
    if (msg == WM_KILLFOCUS && onFocus) onFocus(false);
    switch (msg) {
        case WM_NCCALCSIZE: {
            // A single-line edit draws its text at the top; a non-client band above and below
            // centres the line in the field.
            const LRESULT r = LineEdit::WndProc(msg, wp, lp);
            RECT* rc = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
            const int line = editLineHeight(hwnd_);
            const int h = rc->bottom - rc->top;
            if (line > 0 && h > line) {
                rc->top += (h - line) / 2;
                rc->bottom = rc->top + line;
            }
            return r;
        }
        case WM_NCPAINT: {
            HDC dc = GetWindowDC(hwnd_);
            if (!dc) return 0;
            RECT win{}, client{};
            GetWindowRect(hwnd_, &win);
            GetClientRect(hwnd_, &client);
            MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&client), 2);
            OffsetRect(&client, -win.left, -win.top);
            OffsetRect(&win, -win.left, -win.top);
            ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
            FillRect(dc, &win, parent_ ? parent_->backgroundBrush() : GetSysColorBrush(COLOR_WINDOW));
            ReleaseDC(hwnd_, dc);
            return 0;
        }
        case WM_NCHITTEST: {
            const LRESULT r = LineEdit::WndProc(msg, wp, lp);
            return (r == HTNOWHERE || r == HTBORDER) ? HTCLIENT : r;
        }
        default:
            return LineEdit::WndProc(msg, wp, lp);
    }
}

std::string FieldBox::Text() const {
    return edit ? edit->text() : std::string();
}

Result<FieldBox> newFieldBox(tk::Widget* parent, bool password) {
    auto card = Card::New(parent, 10, colInputBg, colInputBorder, false);
    if (!card) return Fail(card.error());
    (*card)->setMinMaxSize(tk::Size{0, 34}, tk::Size{0, 34});
    (*card)->setLayout(hboxLayout(tk::Margins{10, 4, 10, 4}, 0));
    auto edit = FocusEdit::New(*card);
    if (!edit) return Fail(edit.error());
    (*card)->focus = colInputFocus;
    Card* c = *card;
    (*edit)->onFocus = [c](bool on) { c->setFocused(on); };
    HWND h = (*edit)->hwnd();
    SetWindowLongW(h, GWL_EXSTYLE, GetWindowLongW(h, GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
    if (HFONT f = walkFont(); f && reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)) != f) (*edit)->setFont(f);
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    (*edit)->setTextColor(colText);
    if (password) (*edit)->setPasswordMode(true);
    return FieldBox{*card, *edit};
}

}  // namespace brivel::ui
