// The toolkit's window plumbing, layouts, controls and message loop.
#include "ui/toolkit.h"

#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <exception>

#include "platform/system.h"

namespace brivel::ui::tk {
namespace {

using win32::Narrow;
using win32::Widen;

constexpr const wchar_t* kPropName = L"Brivel.Widget";
constexpr const wchar_t* kCompositeClass = L"BrivelComposite";
constexpr const wchar_t* kCustomClass = L"BrivelCustom";
constexpr const wchar_t* kMainClass = L"BrivelMain";
constexpr const wchar_t* kQueueClass = L"BrivelQueue";
constexpr UINT kRunQueue = WM_APP + 0x21;

int scale(int v, int dpi) {
    if (v >= kNoMax) return kNoMax;
    return MulDiv(v, dpi, 96);
}

LRESULT CALLBACK queueProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunQueue) {
        App::Get().runPosted();
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

// Declared outside the unnamed namespace so that it is the function Widget names as its friend;
// inside, it would be a different one without access to hwnd_.
LRESULT CALLBACK StaticWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

namespace {

void registerClasses() {
    static const bool done = [] {
        HINSTANCE inst = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{sizeof(wc)};
        wc.lpfnWndProc = StaticWndProc;
        wc.hInstance = inst;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kCompositeClass;
        RegisterClassExW(&wc);
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpszClassName = kCustomClass;
        RegisterClassExW(&wc);
        wc.lpszClassName = kMainClass;
        RegisterClassExW(&wc);
        WNDCLASSEXW q{sizeof(q)};
        q.lpfnWndProc = queueProc;
        q.hInstance = inst;
        q.lpszClassName = kQueueClass;
        RegisterClassExW(&q);
        return true;
    }();
    (void)done;
}

}  // namespace

// Finds the widget for a message. A window made by createWindow is bound during WM_NCCREATE from
// the pointer given to CreateWindowEx; a subclassed one was bound beforehand by subclass().
// Messages that come while no widget is bound, such as the size query a top-level window gets
// before WM_NCCREATE, take the system's default.
LRESULT CALLBACK StaticWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Widget* w = nullptr;
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        w = static_cast<Widget*>(cs->lpCreateParams);
        if (w) {
            w->hwnd_ = h;
            SetPropW(h, kPropName, w);
        }
    } else {
        w = static_cast<Widget*>(GetPropW(h, kPropName));
    }
    if (!w) return DefWindowProcW(h, msg, wp, lp);
    // The last message a window gets. The property goes first, but hwnd_ must stay until
    // defaultProc has used it; clearing it then keeps the destructor from destroying a window that
    // went down with its parent. Hooks and the virtual WndProc do not see this message.
    if (msg == WM_NCDESTROY) {
        RemovePropW(h, kPropName);
        const LRESULT r = w->defaultProc(msg, wp, lp);
        w->hwnd_ = nullptr;
        return r;
    }
    try {
        return w->WndProc(msg, wp, lp);
    } catch (...) {
        // A failing handler must not unwind through the system's dispatcher.
        ReportCurrentFault();
    }
}

namespace {
// Atomic, so that setting the handler and reporting a fault need no lock between threads.
std::atomic<FaultHandler> faultHandler{nullptr};
}  // namespace

void SetFaultHandler(FaultHandler handler) {
    faultHandler.store(handler);
}

// Rethrows the exception in flight to learn its type: a std::exception gives its text, anything
// else keeps the default wording. With no exception being handled, the bare throw would itself end
// the process, hence the rule to call this only in a catch block.
void ReportCurrentFault() {
    std::string what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    if (FaultHandler h = faultHandler.load()) h(what.c_str());
    std::terminate();  // a handler that returned, or none
}

// ---- Layout ------------------------------------------------------------------------------------

std::vector<BoxItem> Layout::boxItems(int dpi) const {
    const bool vertical = dir_ == Direction::Vertical;
    std::vector<BoxItem> out;
    out.reserve(items_.size());
    for (const Item& it : items_) {
        BoxItem b;
        if (it.widget) {
            const Size mn = it.widget->minSizePx(dpi);
            const Size mx = it.widget->maxSizePx(dpi);
            b.minMain = vertical ? mn.h : mn.w;
            b.maxMain = vertical ? mx.h : mx.w;
            b.minCross = vertical ? mn.w : mn.h;
            b.maxCross = vertical ? mx.w : mx.h;
        } else if (it.stretch) {
            b = BoxItem{0, kNoMax, 0, 0};
        } else {
            const int g = scale(it.fixed, dpi);
            b = BoxItem{g, g, 0, 0};
        }
        out.push_back(b);
    }
    return out;
}

void Layout::apply(int width, int height, int dpi) {
    const bool vertical = dir_ == Direction::Vertical;
    const Margins m{scale(margins_.left, dpi), scale(margins_.top, dpi), scale(margins_.right, dpi),
                    scale(margins_.bottom, dpi)};
    const int spacing = scale(spacing_, dpi);
    const auto items = boxItems(dpi);
    const auto places = vertical ? SolveBox(items, height, width, m.top, m.bottom, m.left, m.right, spacing)
                                 : SolveBox(items, width, height, m.left, m.right, m.top, m.bottom, spacing);
    int count = 0;
    for (const Item& it : items_) count += it.widget ? 1 : 0;
    HDWP batch = BeginDeferWindowPos(count);
    for (size_t i = 0; i < items_.size(); ++i) {
        Widget* w = items_[i].widget;
        if (!w || !w->hwnd()) continue;
        const BoxPlace& p = places[i];
        const int x = vertical ? p.cross : p.main;
        const int y = vertical ? p.main : p.cross;
        const int cx = vertical ? p.crossSize : p.mainSize;
        const int cy = vertical ? p.mainSize : p.crossSize;
        // A widget already in place is left alone: moving it to where it is still costs each
        // window in the subtree a round of WM_WINDOWPOSCHANGED, WM_SIZE and a relayout, and a
        // window's first showing and every repeated WM_SIZE would pay that for the whole tree.
        const Rect now = w->bounds();
        if (now.x == x && now.y == y && now.w == cx && now.h == cy) continue;
        if (batch) {
            batch = DeferWindowPos(batch, w->hwnd(), nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            SetWindowPos(w->hwnd(), nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (batch) EndDeferWindowPos(batch);
}

Size Layout::minimum(int dpi) const {
    const bool vertical = dir_ == Direction::Vertical;
    const auto items = boxItems(dpi);
    int main = 0, cross = 0;
    for (const auto& b : items) {
        main += b.minMain;
        cross = std::max(cross, b.minCross);
    }
    if (!items.empty()) main += scale(spacing_, dpi) * static_cast<int>(items.size() - 1);
    const int mainMargins = vertical ? margins_.top + margins_.bottom : margins_.left + margins_.right;
    const int crossMargins = vertical ? margins_.left + margins_.right : margins_.top + margins_.bottom;
    main += scale(mainMargins, dpi);
    cross += scale(crossMargins, dpi);
    return vertical ? Size{cross, main} : Size{main, cross};
}

// ---- Widget ------------------------------------------------------------------------------------

Widget::~Widget() {
    // Children go first, while this window still exists: each then takes down its own window. The
    // member's own destruction would come only after DestroyWindow below had already destroyed the
    // child windows.
    children_.clear();
    if (hwnd_) {
        // Unbound before DestroyWindow, so the messages it sends no longer reach an object whose
        // derived parts are gone. A subclassed control gets its own procedure back first, because
        // that procedure must see the destruction messages to free the control's state.
        RemovePropW(hwnd_, kPropName);
        if (original_) SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        DestroyWindow(hwnd_);
    }
}

Widget* Widget::FromHwnd(HWND h) {
    return h ? static_cast<Widget*>(GetPropW(h, kPropName)) : nullptr;
}

Result<void> Widget::createWindow(Widget* parent, const wchar_t* cls, DWORD style, DWORD exStyle,
                                  const wchar_t* text) {
    registerClasses();
    parent_ = parent;
    HWND h = CreateWindowExW(exStyle, cls, text, style, 0, 0, 0, 0, parent ? parent->hwnd() : nullptr, nullptr,
                             GetModuleHandleW(nullptr), this);
    if (!h) return Fail(Wrap("CreateWindowEx " + Narrow(cls), platform::LastOsError()));
    if (parent) parent->holdsControls();
    if (parent && parent->layout_) parent->layout_->addWidget(this);
    return {};
}

void Widget::holdsControls() {
    // Tab and Shift+Tab (IsDialogMessage) look for tab stops only inside windows marked so.
    const LONG_PTR ex = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
    if (!(ex & WS_EX_CONTROLPARENT)) SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, ex | WS_EX_CONTROLPARENT);
}

void Widget::setTabStop(bool on) {
    const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    const LONG_PTR want = on ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
    if (want != style) SetWindowLongPtrW(hwnd_, GWL_STYLE, want);
}

Result<void> Widget::subclass(Widget* parent, HWND h) {
    parent_ = parent;
    hwnd_ = h;
    SetPropW(h, kPropName, this);
    SetLastError(0);
    original_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StaticWndProc)));
    if (!original_ && GetLastError() != 0) return Fail(platform::LastOsError());
    if (parent) parent->holdsControls();
    if (parent && parent->layout_) parent->layout_->addWidget(this);
    return {};
}

// A subclassed control must end in its own class's procedure, which does its editing and drawing;
// DefWindowProc knows nothing of those.
LRESULT Widget::defaultProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (original_) return CallWindowProcW(original_, hwnd_, msg, wp, lp);
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

// A maximum of zero or less means no limit, separately for each axis.
void Widget::setMinMaxSize(Size min, Size max) {
    min_ = min;
    max_ = {max.w <= 0 ? kNoMax : max.w, max.h <= 0 ? kNoMax : max.h};
}
// An equal minimum and maximum is how minSizePx recognises a fixed size.
void Widget::setFixedWidth(int w) {
    min_.w = w;
    max_.w = w;
}
void Widget::setFixedHeight(int h) {
    min_.h = h;
    max_.h = h;
}
void Widget::setFixedSize(Size s) {
    setFixedWidth(s.w);
    setFixedHeight(s.h);
}

Size Widget::minSizePx(int dpi) const {
    Size s{scale(min_.w, dpi), scale(min_.h, dpi)};
    if (layout_) {
        const Size l = layout_->minimum(dpi);
        // An explicit fixed size wins over what the children would need.
        if (max_.w != min_.w) s.w = std::max(s.w, l.w);
        if (max_.h != min_.h) s.h = std::max(s.h, l.h);
    }
    return s;
}

Size Widget::maxSizePx(int dpi) const {
    const Size mn = minSizePx(dpi);
    return {std::max(mn.w, scale(max_.w, dpi)), std::max(mn.h, scale(max_.h, dpi))};
}

// Children made before this call are not added to the new layout; only later ones join by
// themselves.
void Widget::setLayout(std::unique_ptr<Layout> layout) {
    layout_ = std::move(layout);
}

void Widget::relayout() {
    assertGuiThread();
    if (!hwnd_ || !layout_) return;
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    layout_->apply(rc.right, rc.bottom, dpi());
}

// Parents go first: a child box's frame must be settled by the layout above before its own
// children are placed in it.
void Widget::relayoutTree() {
    relayout();
    for (const auto& child : children_) child->relayoutTree();
}

// If no brush can be made, the old background stays.
void Widget::setBackground(Color c) {
    HBRUSH b = CreateSolidBrush(c);
    if (!b) return;
    bg_.reset(b);
    invalidate();
}

// The brush belongs to a widget or to the system, so the caller must not delete it, nor keep it
// past the next setBackground.
HBRUSH Widget::backgroundBrush() const {
    for (const Widget* w = this; w; w = w->parent_) {
        if (w->bg_) return static_cast<HBRUSH>(w->bg_.get());
    }
    return GetSysColorBrush(COLOR_WINDOW);
}

void Widget::assertGuiThread() const {
    assert(!hwnd_ || GetWindowThreadProcessId(hwnd_, nullptr) == GetCurrentThreadId());
}

void Widget::invalidate() {
    assertGuiThread();
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void Widget::setVisible(bool v) {
    assertGuiThread();
    if (hwnd_) ShowWindow(hwnd_, v ? SW_SHOW : SW_HIDE);
}

bool Widget::visible() const {
    return hwnd_ && IsWindowVisible(hwnd_);
}

int Widget::dpi() const {
    // The top-level window knows its DPI best: WM_DPICHANGED tells it first.
    if (hwnd_) {
        if (HWND root = GetAncestor(hwnd_, GA_ROOT); root && root != hwnd_) {
            if (auto* top = dynamic_cast<MainWindow*>(FromHwnd(root)); top && top->dpiOverride_ > 0)
                return top->dpiOverride_;
        } else if (auto* self = dynamic_cast<const MainWindow*>(this); self && self->dpiOverride_ > 0) {
            return self->dpiOverride_;
        }
    }
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    int d = 0;
    if (hwnd_ && getDpi) d = static_cast<int>(getDpi(hwnd_));
    if (d <= 0) {
        HDC dc = GetDC(hwnd_);
        if (dc) {
            d = GetDeviceCaps(dc, LOGPIXELSY);
            ReleaseDC(hwnd_, dc);
        }
    }
    return d > 0 ? d : 96;
}

Rect Widget::bounds() const {
    RECT rc{};
    if (!hwnd_) return {};
    GetWindowRect(hwnd_, &rc);
    if (HWND p = GetParent(hwnd_)) MapWindowPoints(HWND_DESKTOP, p, reinterpret_cast<POINT*>(&rc), 2);
    return {rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
}

bool Widget::hasFrame() const {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    const auto ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    constexpr DWORD kFrameStyles = WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_VSCROLL | WS_HSCROLL;
    constexpr DWORD kFrameEx = WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | WS_EX_WINDOWEDGE | WS_EX_DLGMODALFRAME;
    return !(style & WS_CHILD) || (style & kFrameStyles) || (ex & kFrameEx);
}

// The control only borrows the font; the caller must keep it alive as long as the control uses it.
void Widget::setFont(HFONT font) {
    assertGuiThread();
    if (hwnd_ && font) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// A press or move reports what is held: left and right together give 1 | 2 = 3. On a release the
// flags no longer include the button let go, so it comes from the message itself. Coordinates are
// read as signed, since a captured pointer can be left of or above the window.
bool Widget::dispatchMouse(UINT msg, WPARAM wp, LPARAM lp) {
    const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    auto held = [wp] {
        int b = 0;
        if (wp & MK_LBUTTON) b |= kLeftButton;
        if (wp & MK_RBUTTON) b |= kRightButton;
        if (wp & MK_MBUTTON) b |= kMiddleButton;
        return b;
    };
    const std::vector<MouseHandler>* list = nullptr;
    int button = 0;
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            list = &mouseDown;
            button = held();
            break;
        case WM_LBUTTONUP: list = &mouseUp, button = kLeftButton; break;
        case WM_RBUTTONUP: list = &mouseUp, button = kRightButton; break;
        case WM_MBUTTONUP: list = &mouseUp, button = kMiddleButton; break;
        case WM_MOUSEMOVE:
            list = &mouseMove;
            button = held();
            break;
        default: return false;
    }
    // Copied: a handler may add handlers.
    const std::vector<MouseHandler> handlers = *list;
    for (const auto& h : handlers) h(x, y, button);
    return true;
}

LRESULT Widget::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    for (const auto& hook : std::vector<MessageHook>(hooks)) {
        if (auto r = hook(msg, wp, lp)) return *r;
    }
    switch (msg) {
        case WM_SIZE:
            if (layout_) layout_->apply(LOWORD(lp), HIWORD(lp), dpi());
            break;
        case WM_NCPAINT:
            // A child with neither border nor scroll bar has no frame to draw; the system's
            // handling would still fetch a window DC for it on every paint.
            if (!hasFrame()) return 0;
            break;
        case WM_ERASEBKGND: {
            RECT rc{};
            GetClientRect(hwnd_, &rc);
            FillRect(reinterpret_cast<HDC>(wp), &rc, backgroundBrush());
            return 1;
        }
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORLISTBOX:
        case WM_COMMAND: {
            // A control's notification goes to its parent; the control's own widget answers it.
            Widget* child = lp ? FromHwnd(reinterpret_cast<HWND>(lp)) : nullptr;
            if (child && child != this) {
                if (auto r = child->reflected(msg, wp)) return *r;
            }
            break;
        }
        case WM_SETCURSOR:
            if (cursor_ && LOWORD(lp) == HTCLIENT) {
                SetCursor(cursor_);
                return TRUE;
            }
            break;
        case WM_MOUSEWHEEL: {
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            // The wheel goes to the widget under the pointer, whichever window has the focus.
            Widget* target = this;
            if (mouseWheel.empty()) {
                target = FromHwnd(WindowFromPoint(pt));
                if (!target || target == this || target->mouseWheel.empty()) break;
            }
            ScreenToClient(target->hwnd(), &pt);
            for (const auto& h : std::vector<WheelHandler>(target->mouseWheel)) h(pt.x, pt.y, wp);
            return 0;
        }
        default:
            dispatchMouse(msg, wp, lp);
            break;
    }
    return defaultProc(msg, wp, lp);
}

std::optional<LRESULT> Widget::reflected(UINT, WPARAM) {
    return std::nullopt;
}

// ---- Composite, CustomWidget -------------------------------------------------------------------

Result<Composite*> Composite::New(Widget* parent) {
    std::unique_ptr<Composite> c(new Composite());
    if (auto r = c->create(parent); !r) return Fail(r.error());
    return parent->adopt(std::move(c));
}

Result<void> Composite::create(Widget* parent) {
    return createWindow(parent, kCompositeClass, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0);
}

Result<void> CustomWidget::create(Widget* parent) {
    return createWindow(parent, kCustomClass, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0);
}

// Capture is taken before the handlers run and released after them, so a drag gets its moves and
// its release even outside the window. The check before releasing leaves alone a capture that a
// handler has passed to another window.
LRESULT CustomWidget::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONDOWN) SetCapture(hwnd_);
    const LRESULT r = Widget::WndProc(msg, wp, lp);
    if (msg == WM_LBUTTONUP && GetCapture() == hwnd_) ReleaseCapture();
    return r;
}

// ---- LineEdit ----------------------------------------------------------------------------------

std::optional<LRESULT> LineEdit::reflected(UINT msg, WPARAM wp) {
    if (msg != WM_CTLCOLOREDIT && msg != WM_CTLCOLORSTATIC) return std::nullopt;
    if (!parent_) return std::nullopt;
    HDC dc = reinterpret_cast<HDC>(wp);
    SetTextColor(dc, textColor_);
    HBRUSH brush = parent_->backgroundBrush();
    LOGBRUSH lb{};
    GetObjectW(brush, sizeof lb, &lb);
    SetBkColor(dc, lb.lbColor);
    return reinterpret_cast<LRESULT>(brush);
}

Result<LineEdit*> LineEdit::New(Widget* parent) {
    std::unique_ptr<LineEdit> e(new LineEdit());
    if (auto r = e->create(parent); !r) return Fail(r.error());
    return parent->adopt(std::move(e));
}

Result<void> LineEdit::create(Widget* parent) {
    HWND h = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0,
                             0, 0, parent->hwnd(), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!h) return Fail(Wrap("CreateWindowEx EDIT", platform::LastOsError()));
    return subclass(parent, h);
}

std::string LineEdit::text() const {
    if (!hwnd_) return {};
    const int n = GetWindowTextLengthW(hwnd_);
    // One place more than the reported length, for the terminator that GetWindowText writes. The
    // buffer is then cut to the count really copied, which can be smaller than the reported
    // length.
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(hwnd_, buf.data(), n + 1);
    buf.resize(static_cast<size_t>(std::max(got, 0)));
    return Narrow(buf);
}

void LineEdit::setText(const std::string& text) {
    if (hwnd_) SetWindowTextW(hwnd_, Widen(text).c_str());
}

void LineEdit::setPasswordMode(bool on) {
    password_ = on;
    if (!hwnd_) return;
    SendMessageW(hwnd_, EM_SETPASSWORDCHAR, on ? 0x25CF : 0, 0);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

// The colour is applied in reflected(), when the repaint asked for here makes the control query
// its parent.
void LineEdit::setTextColor(Color c) {
    textColor_ = c;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

// ---- MainWindow --------------------------------------------------------------------------------

Result<std::unique_ptr<MainWindow>> MainWindow::New(const std::string& title) {
    std::unique_ptr<MainWindow> w(new MainWindow());
    if (auto r = w->createWindow(nullptr, kMainClass, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, Widen(title).c_str());
        !r)
        return Fail(r.error());
    return w;
}

void MainWindow::setTitle(const std::string& title) {
    SetWindowTextW(hwnd_, Widen(title).c_str());
}

void MainWindow::setSize(Size s) {
    const int d = dpi();
    SetWindowPos(hwnd_, nullptr, 0, 0, MulDiv(s.w, d, 96), MulDiv(s.h, d, 96),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::setMinimumSize(Size s) {
    minimum_ = s;
}

void MainWindow::setIcons(HICON small, HICON big) {
    if (small) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (big) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
}

void MainWindow::show() {
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
}

void MainWindow::hide() {
    ShowWindow(hwnd_, SW_HIDE);
}

Rect MainWindow::clientRect() const {
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    return {0, 0, rc.right, rc.bottom};
}

LRESULT MainWindow::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_GETMINMAXINFO: {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
            const int d = dpi();
            if (minimum_.w > 0) mmi->ptMinTrackSize.x = MulDiv(minimum_.w, d, 96);
            if (minimum_.h > 0) mmi->ptMinTrackSize.y = MulDiv(minimum_.h, d, 96);
            return 0;
        }
        case WM_CLOSE:
            if (onClosing && onClosing()) return 0;
            break;
        case WM_DPICHANGED: {
            // Moved to a monitor of another scale (per-monitor aware): take the new DPI and the
            // rectangle the system suggests, then let the owner redo fonts and sizes.
            dpiOverride_ = LOWORD(wp);
            if (const auto* r = reinterpret_cast<const RECT*>(lp)) {
                SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            if (onDpiChanged) onDpiChanged(dpiOverride_);
            relayoutTree();
            RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            return 0;
        }
        case WM_COMMAND:
            // Enter in a field: the dialog manager asks the window for its default action.
            if (LOWORD(wp) == IDOK && lp == 0 && onDefault) {
                onDefault();
                return 0;
            }
            break;
        default:
            break;
    }
    return Widget::WndProc(msg, wp, lp);
}

// ---- App ---------------------------------------------------------------------------------------

App& App::Get() {
    static App app;
    return app;
}

Result<void> App::init() {
    registerClasses();
    if (queueWindow_) return {};
    queueWindow_ = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    if (!queueWindow_) return Fail(platform::LastOsError());
    return {};
}

bool App::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!queueWindow_) return false;
        queue_.push_back(std::move(fn));
    }
    return PostMessageW(queueWindow_, kRunQueue, 0, 0) != FALSE;
}

void App::wake() {
    if (queueWindow_) PostMessageW(queueWindow_, kRunQueue, 0, 0);
}

void App::runPosted() {
    // A call that opens a message box pumps messages, and with them this one: the calls posted
    // meanwhile wait for it to return, so they never run inside it or overtake each other.
    if (running_) return;
    running_ = true;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (modalDepth_ > 0 || queue_.empty()) break;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            fn();
        } catch (...) {
            ReportCurrentFault();
        }
    }
    running_ = false;
}

App::ModalScope::ModalScope() {
    App& app = App::Get();
    std::lock_guard<std::mutex> lock(app.mu_);
    ++app.modalDepth_;
}

App::ModalScope::~ModalScope() {
    App& app = App::Get();
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(app.mu_);
        last = --app.modalDepth_ == 0 && !app.queue_.empty();
    }
    if (last) app.wake();  // what piled up runs from the message loop
}

int App::run(MainWindow* main) {
    main_ = main;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Tab moves between the line edits as in a dialog.
        if (main_ && main_->hwnd() && IsDialogMessageW(main_->hwnd(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

void App::exit(int code) {
    PostQuitMessage(code);
}

HFONT DefaultFont(int dpi) {
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(9, dpi > 0 ? dpi : 96, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    wcscpy_s(lf.lfFaceName, L"Microsoft YaHei UI");
    return CreateFontIndirectW(&lf);
}

HFONT DefaultFont() {
    static HFONT font = [] {
        HDC dc = GetDC(nullptr);
        const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
        if (dc) ReleaseDC(nullptr, dc);
        return DefaultFont(dpi);
    }();
    return font;
}

int MessageBox(Widget* owner, const std::string& title, const std::string& text, BoxStyle style) {
    UINT flags = MB_OK;
    switch (style) {
        case BoxStyle::Warning: flags = MB_OK | MB_ICONWARNING; break;
        case BoxStyle::Error: flags = MB_OK | MB_ICONERROR; break;
        case BoxStyle::Question: flags = MB_YESNO | MB_ICONQUESTION; break;
    }
    HWND h = owner ? GetAncestor(owner->hwnd(), GA_ROOT) : nullptr;
    App::ModalScope modal;
    return MessageBoxW(h, Widen(text).c_str(), Widen(title).c_str(), flags);
}

}  // namespace brivel::ui::tk
