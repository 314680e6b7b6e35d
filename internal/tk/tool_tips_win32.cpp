// Tooltips for a window's controls through the system's tooltip control.
#include "tk/tool_tips.h"

#include <commctrl.h>

#include "platform/system.h"
#include "platform/win32_util.h"
#include "tk/gfx.h"
#include "tk/toolkit.h"

namespace brivel::tk {
namespace {

// Keeps one system tooltip window for an owner and registers each control in it as a tool,
// identified by the owner and the control's handle. toolFor builds that identity, and set and
// textOf send it with every request, so the texts live in the tooltip window and not in this
// object. New makes the window and notes its original font, which fitTextScale needs to go back to
// the plain size.
TOOLINFOW toolFor(HWND owner, HWND control) {
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // The control's own window is the tool, and the tooltip watches its mouse messages itself.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = owner;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    return ti;
}

}  // namespace

Result<std::unique_ptr<ToolTips>> ToolTips::New(HWND owner) {
    std::unique_ptr<ToolTips> t(new ToolTips());
    t->owner_ = owner;
    t->tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0,
                              0, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!t->tip_) return Fail(Wrap("CreateWindowEx tooltip", platform::LastOsError()));
    t->own_ = reinterpret_cast<HFONT>(SendMessageW(t->tip_, WM_GETFONT, 0, 0));
    if (TextScale() != kPlainTextScale) {
        const Widget* w = Widget::FromHwnd(owner);
        t->fitTextScale(w ? w->dpi() : 0);
    }
    return t;
}

ToolTips::~ToolTips() {
    // The system destroys an owned window along with its owner, so the handle may already be dead
    // here.
    if (tip_ && IsWindow(tip_)) DestroyWindow(tip_);
}

void ToolTips::set(HWND control, const std::string& text) {
    if (!control) return;
    TOOLINFOW ti = toolFor(owner_, control);
    const bool known = SendMessageW(tip_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
    // Built again because the query above filled the structure with the tool's stored data.
    ti = toolFor(owner_, control);
    if (text.empty()) {
        if (known) SendMessageW(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        return;
    }
    std::wstring wide = win32::Widen(text);
    // Points into wide, which must live until the message below has returned.
    ti.lpszText = wide.data();
    SendMessageW(tip_, known ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void ToolTips::fitTextScale(int dpi) {
    HFONT font = TextScale() == kPlainTextScale ? own_ : walkFont(dpi);
    // Skips the message when the font is already in use or none could be had.
    if (font && reinterpret_cast<HFONT>(SendMessageW(tip_, WM_GETFONT, 0, 0)) != font)
        SendMessageW(tip_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

std::string ToolTips::textOf(HWND control) const {
    wchar_t buf[512] = {};
    TOOLINFOW ti = toolFor(owner_, control);
    ti.lpszText = buf;
    if (!SendMessageW(tip_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti))) return {};
    // TTM_GETTEXT with the buffer's size: a tooltip copies no more than it is told fits.
    ti.lpszText = buf;
    SendMessageW(tip_, TTM_GETTEXTW, std::size(buf), reinterpret_cast<LPARAM>(&ti));
    return win32::Narrow(buf);
}

}  // namespace brivel::tk
