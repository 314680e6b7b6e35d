// The kit's painted widgets: the base, cards, labels and captions, the shell hook and the layouts.
#include "tk/widgets.h"

#include <oleacc.h>

#include <algorithm>
#include <utility>

#include "common/scope_exit.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "tk/layout_math.h"

namespace brivel::tk {

using win32::Narrow;
using win32::Widen;

namespace {

LRESULT answerText(const std::string& text, UINT msg, WPARAM wp, LPARAM lp) {
    const std::wstring w = Widen(text);
    if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(w.size());
    if (wp == 0) return 0;
    const size_t n = std::min<size_t>(w.size(), static_cast<size_t>(wp) - 1);
    auto* out = reinterpret_cast<wchar_t*>(lp);
    std::copy_n(w.c_str(), n, out);
    out[n] = L'\0';
    return static_cast<LRESULT>(n);
}

}  // namespace

UINT WidgetStateMessage() {
    static const UINT msg = RegisterWindowMessageW(L"Brivel.WidgetState");
    return msg;
}

void paintBuffered(HWND hwnd, bool first, const std::function<void(HDC, const tk::Rect&)>& draw) {
    const win32::PaintDc paint(hwnd);
    HDC dc = paint.get();
    if (!dc) return;
    RECT rc{};
    if (!GetClientRect(hwnd, &rc) || rc.right <= 0 || rc.bottom <= 0) return;
    if (first) {
        draw(dc, tk::Rect{0, 0, rc.right, rc.bottom});
        return;
    }
    const win32::UniqueDc mem(CreateCompatibleDC(dc));
    const win32::UniqueGdi bmp(CreateCompatibleBitmap(dc, rc.right, rc.bottom));
    if (!mem || !bmp) return;
    const win32::SelectGuard selected(mem.get(), bmp.get());
    draw(mem.get(), tk::Rect{0, 0, rc.right, rc.bottom});
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem.get(), 0, 0, SRCCOPY);
}

// ---- PaintWidget -------------------------------------------------------------------------------

Result<PaintWidget*> PaintWidget::New(tk::Widget* parent, PaintFn paint) {
    std::unique_ptr<PaintWidget> w(new PaintWidget());
    if (auto r = w->init(parent, std::move(paint)); !r) return Fail(r.error());
    return parent->adopt(std::move(w));
}

Result<void> PaintWidget::init(tk::Widget* parent, PaintFn paint) {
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
        wasDown = down;
        down = false;
        click = onClick;
        repaint();
        if (wasDown && isEnabled() && click) click();
    });
    mouseMove.push_back([this](int, int, int) {
        bool was = hover;
        hover = true;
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
    return activate();
}

void PaintWidget::showPointerState(bool hovered, bool pressed) {
    hover = hovered;
    down = pressed;
    repaint();
}

bool PaintWidget::reachable(HWND h) {
    return h && IsWindowVisible(h) && !tk::App::Get().inModal() && windowEnabled(h);
}

bool PaintWidget::windowEnabled(HWND h) {
    HWND root = GetAncestor(h, GA_ROOT);
    return !root || IsWindowEnabled(root);
}

AccessibleFacts PaintWidget::factsAs(long role, const wchar_t* action) {
    AccessibleFacts f;
    f.name = Widen(accessibleText());
    f.role = role;
    if (!enabled || !windowEnabled(hwnd_)) {  // a message box disables the window under it
        f.addState = STATE_SYSTEM_UNAVAILABLE;
        f.removeState = STATE_SYSTEM_FOCUSABLE;
    } else if (clickable && action) {
        f.defaultAction = action;
        // Posted: the press may open a message box or a menu, which must not run inside the
        // reader's call; the widget is looked up again when it runs, and the press is dropped if
        // the mouse could no longer make it by then.
        f.doDefault = [](HWND h) noexcept {
            if (!reachable(h)) return false;
            try {
                return tk::App::Get().post([h] {
                    auto* w = dynamic_cast<PaintWidget*>(FromHwnd(h));
                    if (w && reachable(h)) w->activate();
                });
            } catch (...) {
                return false;  // no memory for the call: not pressed
            }
        };
    }
    return f;
}

bool PaintWidget::activate() {
    if (!clickable || !enabled) return false;
    std::function<void()> click = onClick;
    if (click) click();
    return true;
}

void PaintWidget::repaint() {
    ++repaints_;
    invalidate();
}

void PaintWidget::drawInto(HDC dc, const tk::Rect& rc) {
    if (paintFn) paintFn(dc, rc, dpi());
    // The keyboard's place, while the keyboard is in use (Windows hides it after a click).
    if (!drawsOwnFocus() && GetFocus() == hwnd_ && !(SendMessageW(hwnd_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
        RECT r{rc.x + 2, rc.y + 2, rc.x + rc.w - 2, rc.y + rc.h - 2};
        DrawFocusRect(dc, &r);
    }
}

LRESULT PaintWidget::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WidgetStateMessage()) {
        LRESULT bits = (enabled ? kStateEnabled : 0) | (hover ? kStateHover : 0) | (down ? kStateDown : 0) |
                       (clickable ? kStateClickable : 0);
        return bits | extraState();
    }
    switch (msg) {
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: return answerText(accessibleText(), msg, wp, lp);
        case WM_GETOBJECT: {
            if (!accessibleFacts()) break;
            const AccessibleFactsFn facts = [](HWND h) -> std::optional<AccessibleFacts> {
                auto* w = dynamic_cast<PaintWidget*>(FromHwnd(h));
                return w ? w->accessibleFacts() : std::nullopt;
            };
            if (auto answer = AnswerAccessible(hwnd_, wp, lp, facts)) return *answer;
            break;
        }
        case WM_PAINT:
            paintBuffered(hwnd_, !std::exchange(paintedOnce_, true),
                          [this](HDC dc, const tk::Rect& rc) { drawInto(dc, rc); });
            return 0;
        case WM_PRINTCLIENT: {  // the same drawing into the caller's DC (PrintWindow)
            RECT rc{};
            if (GetClientRect(hwnd_, &rc) && rc.right > 0 && rc.bottom > 0)
                drawInto(reinterpret_cast<HDC>(wp), tk::Rect{0, 0, rc.right, rc.bottom});
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_UPDATEUISTATE: repaint(); break;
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
        default: break;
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
    c->bindBox(parent);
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

void Card::setColors(Color fill, Color border) {
    fill_ = fill;
    border_ = border;
    setBackground(fill);
    invalidate();
}

void Card::setNote(const std::string& note, int width) {
    note_ = note;
    noteWidth_ = width;
    invalidate();
}

void Card::paint(HDC dc, const tk::Rect& rc) {
    const Theme& th = CurrentTheme();
    // Outside the rounded corners stays what is beneath (the page, or the card a field sits in).
    Gfx g{dc, dpi()};
    const int d = dpi();
    const int radius = d == 96 ? radius_ : d * radius_ / 96;
    if (shadow_) g.roundRect(tk::Rect{0, 1, rc.w, rc.h - 2}, radius, th.cardShadow, kNoColor, 0);
    bool outlined = focusedOn_ && focus != 0;
    if (!outlined) {
        g.roundRect(rc, radius, fill_, border_, 1);
        if (!note_.empty()) {
            const int w = Scale(noteWidth_, d);
            g.text(note_, loadFont(kFace, 8, false), th.disabledText, tk::Rect{rc.w - w - Scale(10, d), 0, w, rc.h},
                   DT_RIGHT | DT_VCENTER);
        }
        return;
    }
    // A 2-pixel pen is centred on its path: one pixel in from the edge keeps both pixels of the
    // outline inside the card instead of losing one to the clip.
    g.roundRect(rc, radius, fill_, kNoColor, 0);
    g.roundRect(tk::Rect{1, 1, rc.w - 2, rc.h - 2}, radius, kNoColor, focus, 2);
}

// ---- TextLabel ---------------------------------------------------------------------------------

Result<TextLabel*> TextLabel::New(tk::Widget* parent, const std::string& text, const UiFont* font, Color color,
                                  Color bg, UINT format, int padX) {
    std::unique_ptr<TextLabel> l(new TextLabel());
    l->text_ = text;
    l->font_ = font;
    l->color_ = color;
    l->bg_ = bg;
    l->format_ = format;
    l->padX_ = padX;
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

std::optional<AccessibleFacts> TextLabel::accessibleFacts() {
    // A clickable label is a link ("日志"); the others are text.
    return clickable ? factsAs(ROLE_SYSTEM_LINK, L"跳转") : factsAs(ROLE_SYSTEM_STATICTEXT, nullptr);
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
    const int left = Scale(padX_, dpi);
    const int width = std::max(0, rc.w - left - Scale(padR, dpi));
    g.text(text, font_, color, tk::Rect{left, 0, width, rc.h}, format_ | DT_VCENTER);
}

// ---- Caption -----------------------------------------------------------------------------------

Result<Caption*> Caption::New(tk::Widget* parent, const std::string& text, const UiFont* font, Color color, UINT format,
                              int padR) {
    std::unique_ptr<Caption> c(new Caption());
    c->text_ = text;
    c->font_ = font;
    c->color_ = color;
    c->format_ = format;
    c->padR_ = padR;
    c->bindBox(parent);
    return parent->adopt(std::move(c));
}

void Caption::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    invalidate();
    announceNameChange();
}

void Caption::setColor(Color c) {
    if (c == color_) return;
    color_ = c;
    invalidate();
}

void Caption::paintInHost(HDC dc, const tk::Rect& rc) {
    const int d = dpi();
    Gfx g{dc, d};
    g.text(text_, font_, color_, tk::Rect{0, 0, std::max(0, rc.w - Scale(padR_, d)), rc.h}, format_ | DT_VCENTER);
}

std::optional<AccessibleItem> Caption::accessibleItem() const {
    if (text_.empty()) return std::nullopt;  // nothing to read (a refresh time not known yet)
    return AccessibleItem{.name = Widen(text_), .role = ROLE_SYSTEM_STATICTEXT, .state = STATE_SYSTEM_READONLY};
}

// ---- ShellWindow, layouts ----------------------------------------------------------------------

Result<std::unique_ptr<ShellWindow>> ShellWindow::New(tk::MainWindow* window) {
    auto s = std::make_unique<ShellWindow>();
    s->window_ = window;
    ShellWindow* raw = s.get();
    window->hooks.push_back([raw](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if ((msg == WM_SIZE || msg == WM_WINDOWPOSCHANGED) && raw->onResize) raw->onResize();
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

}  // namespace brivel::tk
