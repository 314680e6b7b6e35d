// The toolkit's own controls: the plain container, the custom-drawn child window and the system's
// line edit.
#include "tk/toolkit.h"

#include <commctrl.h>

#include "platform/system.h"
#include "tk/toolkit_internal.h"

namespace brivel::tk {

using win32::Narrow;
using win32::Widen;

// ---- Composite, CustomWidget -------------------------------------------------------------------

Result<Composite*> Composite::New(Widget* parent) {
    std::unique_ptr<Composite> c(new Composite());
    if (auto r = c->create(parent); !r) return Fail(r.error());
    return parent->adopt(std::move(c));
}

Result<Composite*> Composite::NewBox(Widget* parent) {
    std::unique_ptr<Composite> c(new Composite());
    c->bindBox(parent);
    return parent->adopt(std::move(c));
}

Result<void> Composite::create(Widget* parent) {
    return createWindow(parent, detail::kCompositeClass, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0);
}

Result<void> CustomWidget::create(Widget* parent) {
    return createWindow(parent, detail::kCustomClass, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0);
}

LRESULT CustomWidget::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONDOWN) SetCapture(hwnd_);
    const LRESULT r = Widget::WndProc(msg, wp, lp);
    if (msg == WM_LBUTTONUP && GetCapture() == hwnd_) ReleaseCapture();
    return r;
}

// ---- LineEdit ----------------------------------------------------------------------------------

std::optional<LRESULT> LineEdit::reflected(UINT msg, WPARAM wp) {
    if (msg == WM_COMMAND) {
        if (HIWORD(wp) == EN_CHANGE && onChange) onChange();
        return std::nullopt;
    }
    if (msg != WM_CTLCOLOREDIT && msg != WM_CTLCOLORSTATIC) return std::nullopt;
    if (!parent_) return std::nullopt;
    HDC dc = reinterpret_cast<HDC>(wp);
    SetTextColor(dc, Resolve(textColor_));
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

namespace {

// With version 6 asked for in the program's manifest, the system's edit is the controls
// library's. The library is loaded on the first edit made, not with the program: a window can
// paint before it.
void ensureControlsLibrary() {
    static const bool loaded = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)loaded;
}

}  // namespace

Result<void> LineEdit::create(Widget* parent, DWORD exStyle) {
    ensureControlsLibrary();
    HWND h = CreateWindowExW(exStyle, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 0,
                             parent->hostHwnd(), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!h) return Fail(Wrap("CreateWindowEx EDIT", platform::LastOsError()));
    return subclass(parent, h);
}

std::string LineEdit::text() const {
    if (!hwnd_) return {};
    const int n = GetWindowTextLengthW(hwnd_);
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

void LineEdit::setAccessibleName(const std::string& name) {
    accessibleName_ = Widen(name);
}

LRESULT LineEdit::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_GETOBJECT && !accessibleName_.empty()) {
        const AccessibleFactsFn facts = [](HWND h) -> std::optional<AccessibleFacts> {
            auto* edit = dynamic_cast<LineEdit*>(FromHwnd(h));
            if (!edit) return std::nullopt;
            return AccessibleFacts{.name = edit->accessibleName_};
        };
        if (auto answer = AnswerAccessible(hwnd_, wp, lp, facts)) return *answer;
    }
    return Widget::WndProc(msg, wp, lp);
}

void LineEdit::setTextColor(Color c) {
    textColor_ = c;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

}  // namespace brivel::tk
