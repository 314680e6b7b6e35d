// The toolkit's window base: binding a window to its object, the window procedure, sizes, showing,
// fonts and mouse dispatch.
#include "tk/toolkit.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <exception>

#include "platform/system.h"
#include "tk/accessible_object.h"
#include "tk/toolkit_internal.h"

namespace brivel::tk {
namespace {

using win32::Narrow;
using win32::Widen;

// Ties each native window to its widget through a window property under this name, which
// StaticWndProc looks up for every message. Windows get there by two ways: createWindow passes the
// widget along at creation, and subclass puts StaticWndProc in front of an existing control's own
// procedure. Messages then run through Widget::WndProc, where hooks come first, and what stays
// unanswered reaches defaultProc. A widget can also be a box without a window, which lives in its
// host's client area, so many methods have one path for each kind.
constexpr const wchar_t* kPropName = L"Brivel.Widget";

}  // namespace

LRESULT CALLBACK StaticWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

namespace {

void registerClasses() {
    // The static's initialiser runs once per process, so each createWindow can call this freely.
    static const bool done = [] {
        HINSTANCE inst = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{sizeof(wc)};
        wc.lpfnWndProc = StaticWndProc;
        wc.hInstance = inst;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = detail::kCompositeClass;
        RegisterClassExW(&wc);
        // Set after the first registration, so the composite class goes without it; the other two
        // repaint fully on every size change.
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpszClassName = detail::kCustomClass;
        RegisterClassExW(&wc);
        wc.lpszClassName = detail::kMainClass;
        RegisterClassExW(&wc);
        return true;
    }();
    (void)done;
}

}  // namespace

LRESULT CALLBACK StaticWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Widget* w = nullptr;
    // The creation parameters carry the widget, and storing hwnd_ here lets handlers use it before
    // CreateWindowExW returns. Messages that come even earlier find no property and take the
    // default path.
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
    // The window's last message. It skips WndProc and its hooks, and hwnd_ is cleared after
    // defaultProc because that call still needs it. With hwnd_ null, the destructor won't destroy
    // the window again.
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
// Atomic, so one thread may set the handler while another reports a fault.
std::atomic<FaultHandler> faultHandler{nullptr};
}  // namespace

void SetFaultHandler(FaultHandler handler) {
    faultHandler.store(handler);
}

// Must be called from inside a catch block, since it rethrows the current exception to learn its
// text. It doesn't return, which is why StaticWndProc needs no result after it.
void ReportCurrentFault() {
    std::string what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    // Loaded once, so the pointer tested is the pointer called.
    if (FaultHandler h = faultHandler.load()) h(what.c_str());
    std::terminate();  // a handler that returned, or none
}

// ---- Widget ------------------------------------------------------------------------------------

Widget::~Widget() {
    // Children go while this window still exists; destroying it first would take their windows
    // from under them.
    children_.clear();
    if (hwnd_) {
        // From here on, messages sent during destruction no longer find this half-destroyed
        // object.
        RemovePropW(hwnd_, kPropName);
        // A system control must get its own procedure back before it is destroyed. With the
        // property gone, StaticWndProc would pass its last messages to DefWindowProcW and the
        // control couldn't clean up.
        if (original_) SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        DestroyWindow(hwnd_);
    }
}

Widget* Widget::FromHwnd(HWND h) {
    return h ? static_cast<Widget*>(GetPropW(h, kPropName)) : nullptr;
}

Result<void> Widget::createWindow(Widget* parent, const wchar_t* cls, DWORD style, DWORD exStyle, const wchar_t* text) {
    registerClasses();
    parent_ = parent;
    // Under a parent that keeps new windows hidden, a child starts hidden too, even when its style
    // asks otherwise.
    if (parent && (style & WS_CHILD) && !parent->showsNewWindows()) style &= ~static_cast<DWORD>(WS_VISIBLE);
    // Created without a size or place. The last argument is what StaticWndProc picks up in
    // WM_NCCREATE.
    HWND h = CreateWindowExW(exStyle, cls, text, style, 0, 0, 0, 0, parent ? parent->hostHwnd() : nullptr, nullptr,
                             GetModuleHandleW(nullptr), this);
    if (!h) return Fail(Wrap("CreateWindowEx " + Narrow(cls), platform::LastOsError()));
    if (parent) parent->holdsControls();
    if (parent && parent->layout_) parent->layout_->addWidget(this);
    return {};
}

void Widget::holdsControls() {
    // Tab and Shift+Tab (IsDialogMessage) look for tab stops only inside windows marked so.
    HWND h = hostHwnd();
    if (!h) return;
    const LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
    if (!(ex & WS_EX_CONTROLPARENT)) SetWindowLongPtrW(h, GWL_EXSTYLE, ex | WS_EX_CONTROLPARENT);
}

// A window stores the number itself; a box keeps it in boxId_, and once itemId_ is set the call
// changes nothing.
void Widget::setId(int id) {
    if (hwnd_) {
        SetWindowLongPtrW(hwnd_, GWLP_ID, id);
    } else if (box_ && itemId_ == 0) {  // a reader may hold the number it was given
        boxId_ = id;
    }
}

void Widget::setTabStop(bool on) {
    if (!hwnd_) return;
    const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    const LONG_PTR want = on ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
    if (want != style) SetWindowLongPtrW(hwnd_, GWL_STYLE, want);
}

Result<void> Widget::subclass(Widget* parent, HWND h) {
    parent_ = parent;
    hwnd_ = h;
    // Before the procedure is swapped: without the property, StaticWndProc would send the
    // control's messages to DefWindowProcW instead of the control.
    SetPropW(h, kPropName, this);
    if (parent && !parent->showsNewWindows()) ShowWindow(h, SW_HIDE);
    // SetWindowLongPtrW returns 0 both on failure and for a previous value of 0, and a cleared
    // error code tells them apart.
    SetLastError(0);
    original_ =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StaticWndProc)));
    if (!original_ && GetLastError() != 0) return Fail(platform::LastOsError());
    if (parent) parent->holdsControls();
    if (parent && parent->layout_) parent->layout_->addWidget(this);
    return {};
}

// A subclassed control's messages end in its own original procedure, those of the kit's own
// windows in the system's default.
LRESULT Widget::defaultProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (original_) return CallWindowProcW(original_, hwnd_, msg, wp, lp);
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

void Widget::setMinMaxSize(Size min, Size max) {
    min_ = min;
    // Zero or less means no limit in that direction.
    max_ = {max.w <= 0 ? kNoMax : max.w, max.h <= 0 ? kNoMax : max.h};
}
void Widget::setFixedWidth(int w) {
    // Equal limits are what minSizePx recognises as a fixed size, so the two are set together.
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

void Widget::setTextLine(int points, bool labelWidth) {
    textPoints_ = points;
    labelWidth_ = labelWidth;
}

Size Widget::withText(Size s) const {
    // Without a text line set, the size ignores the text scale. Otherwise the height follows it,
    // and the width too if labelWidth_ is set.
    if (textPoints_ <= 0) return s;
    const int percent = TextScale();
    if (labelWidth_) s.w = TextWidth(s.w, percent);
    s.h = TextRowHeight(s.h, textPoints_, percent);
    return s;
}

Size Widget::minSizePx(int dpi) const {
    const Size t = withText(min_);
    Size s{Scale(t.w, dpi), Scale(t.h, dpi)};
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
    const Size t = withText(max_);
    // The minimum wins over a smaller maximum: a limit of 100 with children needing 140 gives 140.
    return {std::max(mn.w, Scale(t.w, dpi)), std::max(mn.h, Scale(t.h, dpi))};
}

void Widget::setLayout(std::unique_ptr<Layout> layout) {
    layout_ = std::move(layout);
}

void Widget::relayout() {
    assertGuiThread();
    if (!layout_) return;
    if (box_) {
        // A box's children are placed in the host's coordinates, so the area starts at its frame
        // and not at 0, 0.
        layout_->apply(frame_, dpi());
        return;
    }
    if (!hwnd_) return;
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    layout_->apply(Rect{0, 0, rc.right, rc.bottom}, dpi());
}

void Widget::relayoutTree() {
    // The parent goes first, because its layout decides the sizes its children then divide up.
    relayout();
    for (const auto& child : children_) child->relayoutTree();
}

void Widget::setBackground(Color c) {
    // The new brush is made before anything is replaced, so a failure leaves the old colour and
    // brush together.
    HBRUSH b = CreateSolidBrush(Resolve(c));
    if (!b) return;
    bgColor_ = c;
    bg_.reset(b);
    bgGeneration_ = ColorTableGeneration();
    invalidate();
}

// Takes the nearest background going up from this widget, or the system's window colour if none is
// set. The brush stays owned by its widget: callers must not delete it or keep it past the next
// colour change.
HBRUSH Widget::backgroundBrush() const {
    for (const Widget* w = this; w; w = w->parent_) {
        if (!w->bgColor_) continue;
        if (w->bgGeneration_ != ColorTableGeneration() && IsColorSlot(*w->bgColor_)) {
            // A new table: the brush of the colour the slot names now (the old one stays on a failure).
            if (HBRUSH b = CreateSolidBrush(Resolve(*w->bgColor_))) w->bg_.reset(b);
            // Noted even when the brush couldn't be made, so a failure isn't retried at every
            // paint.
            w->bgGeneration_ = ColorTableGeneration();
        }
        if (w->bg_) return static_cast<HBRUSH>(w->bg_.get());
    }
    return GetSysColorBrush(COLOR_WINDOW);
}

void Widget::assertGuiThread() const {
    [[maybe_unused]] HWND h = hostHwnd();
    assert(!h || GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId());
}

void Widget::invalidate() {
    assertGuiThread();
    if (hwnd_) {
        InvalidateRect(hwnd_, nullptr, FALSE);
    } else if (HWND host = hostHwnd(); box_ && host) {
        // Turns place and size into edges: a frame at 10, 20 of 100 by 30 becomes 10, 20, 110, 50.
        const RECT rc{frame_.x, frame_.y, frame_.x + frame_.w, frame_.y + frame_.h};
        InvalidateRect(host, &rc, TRUE);
    }
}

void Widget::setVisible(bool v) {
    assertGuiThread();
    if (box_) {
        if (shown_ == v) return;  // (the log window asks on every refresh)
        shown_ = v;
        showWindowsInBox();
        invalidate();  // the host shows through where the box's windows were
    } else if (hwnd_) {
        shown_ = v;
        // shown_ keeps the wish even while a box above is hidden, and the window appears if both
        // allow it.
        ShowWindow(hwnd_, v && boxesAboveShown() ? SW_SHOW : SW_HIDE);
    }
}

bool Widget::visible() const {
    if (box_) {
        HWND host = hostHwnd();
        return shown_ && boxesAboveShown() && host && IsWindowVisible(host);
    }
    return hwnd_ && IsWindowVisible(hwnd_);
}

// Tries the sources in order: a box asks its parent, then comes a main window's override, the
// system's figure for the window, the device context, and at last 96.
int Widget::dpi() const {
    if (box_) return parent_ ? parent_->dpi() : 96;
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
    // Looked up at run time, since older Windows versions don't export it; a null result leads to
    // the device context below.
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    int d = 0;
    if (hwnd_ && getDpi) d = static_cast<int>(getDpi(hwnd_));
    if (d <= 0) {
        if (const win32::WindowDc dc(hwnd_); dc) d = GetDeviceCaps(dc.get(), LOGPIXELSY);
    }
    return d > 0 ? d : 96;
}

Rect Widget::bounds() const {
    Rect r = placeInHost();
    // Both places are in the host's client area; a box parent's own place is taken off.
    if (parent_ && parent_->box_) {
        // A parent box at 10, 20 and a child at 15, 50 in the host give a place of 5, 30 within
        // the parent.
        r.x -= parent_->frame_.x;
        r.y -= parent_->frame_.y;
    }
    return r;
}

bool Widget::hasFrame() const {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    const auto ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    constexpr DWORD kFrameStyles = WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_VSCROLL | WS_HSCROLL;
    constexpr DWORD kFrameEx = WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | WS_EX_WINDOWEDGE | WS_EX_DLGMODALFRAME;
    return !(style & WS_CHILD) || (style & kFrameStyles) || (ex & kFrameEx);
}

void Widget::setFont(HFONT font) {
    assertGuiThread();
    if (hwnd_ && font) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// Handlers for a press or a move get every button held, those for a release get the button let go,
// which wp no longer contains. Returns true for any message listed here, even without handlers.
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
    // Runs over a copy, so a hook may add or remove hooks. The first one that returns a value ends
    // the message.
    for (const auto& hook : std::vector<MessageHook>(hooks)) {
        if (auto r = hook(msg, wp, lp)) return *r;
    }
    switch (msg) {
        case WM_SIZE:
            if (layout_) layout_->apply(Rect{0, 0, LOWORD(lp), HIWORD(lp)}, dpi());
            break;
        case WM_NCPAINT:
            // A child with neither border nor scroll bar has no frame to draw; the system's
            // handling would still fetch a window DC for it on every paint.
            if (!hasFrame()) return 0;
            break;
        case WM_PAINT:
            if (!hostsPaintedBoxes_) break;
            paintHost();
            return 0;
        case WM_PRINT: printInto(reinterpret_cast<HDC>(wp), lp); return 0;
        case WM_PRINTCLIENT:
            if (original_) break;  // a system control draws itself
            printClient(reinterpret_cast<HDC>(wp));
            return 0;
        case WM_GETOBJECT:
            // The painted boxes have no window to answer for them: the window they are in does.
            if (!hostsPaintedBoxes_) break;
            if (auto answer = AnswerAccessible(hwnd_, wp, lp, nullptr, &Widget::accessibleBoxesOf)) return *answer;
            break;
        case WM_ERASEBKGND: {
            if (hostsPaintedBoxes_) return 1;  // the paint draws the background with the boxes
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
            // lp is 0 for menu and accelerator commands, which have no control to ask. A child
            // without an answer leaves the message to the default.
            if (child && child != this) {
                if (auto r = child->reflected(msg, wp)) return *r;
            }
            break;
        }
        case WM_SETCURSOR:
            // Limited to the client area, so borders and scroll bars keep their own cursors.
            if (cursor_ && LOWORD(lp) == HTCLIENT) {
                SetCursor(cursor_);
                return TRUE;
            }
            break;
        case WM_MOUSEWHEEL: {
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            // The wheel goes to the widget under the pointer, whichever window has the focus.
            Widget* target = this;
            // This widget's own wheel handlers come first; with none, the widget under the pointer
            // is tried, and failing that the default handling.
            if (mouseWheel.empty()) {
                target = FromHwnd(WindowFromPoint(pt));
                if (!target || target == this || target->mouseWheel.empty()) break;
            }
            // Wheel messages carry screen coordinates, unlike the other mouse messages, and the
            // handlers expect the target's own.
            ScreenToClient(target->hwnd(), &pt);
            for (const auto& h : std::vector<WheelHandler>(target->mouseWheel)) h(pt.x, pt.y, wp);
            return 0;
        }
        // The result is ignored on purpose: the default handling runs after the mouse handlers as
        // well.
        default: dispatchMouse(msg, wp, lp); break;
    }
    return defaultProc(msg, wp, lp);
}

std::optional<LRESULT> Widget::reflected(UINT, WPARAM) {
    // No value means not answered, so the parent's WndProc carries on with the default.
    return std::nullopt;
}

}  // namespace brivel::tk
