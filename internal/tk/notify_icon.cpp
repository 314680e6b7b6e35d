// Shell_NotifyIcon with the version 4 callback conventions.
#include "tk/notify_icon.h"

#include "tk/popup_menu.h"

#include <shellapi.h>
#include <windowsx.h>

#include <atomic>

#include "platform/win32_util.h"

namespace brivel::tk {
namespace {

using win32::Widen;

void copyText(wchar_t* dst, size_t cap, const std::string& text) {
    const std::wstring w = Widen(text);
    wcsncpy_s(dst, cap, w.c_str(), _TRUNCATE);
}

}  // namespace

NotifyIcon::NotifyIcon(MainWindow* owner) : owner_(owner) {
    static std::atomic<UINT> next{1};
    id_ = next++;
}

namespace {

constexpr UINT_PTR kRetryTimer = 0xB7A1;
std::atomic<NotifyIcon::ShellFn> shellFn{nullptr};

BOOL shell(DWORD message, NOTIFYICONDATAW* nid) {
    NotifyIcon::ShellFn fn = shellFn.load();
    return fn ? fn(message, nid) : Shell_NotifyIconW(message, nid);
}

}  // namespace

void NotifyIcon::SetShellForTests(ShellFn fn) {
    shellFn.store(fn);
}

Result<std::unique_ptr<NotifyIcon>> NotifyIcon::New(MainWindow* owner) {
    std::unique_ptr<NotifyIcon> icon(new NotifyIcon(owner));
    icon->taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    // An elevated window would not hear the announcement from the (unelevated) taskbar otherwise.
    if (icon->taskbarCreated_) ChangeWindowMessageFilterEx(owner->hwnd(), icon->taskbarCreated_, MSGFLT_ALLOW, nullptr);
    NotifyIcon* raw = icon.get();
    owner->hooks.push_back([raw](UINT msg, WPARAM wp, LPARAM lp) { return raw->onMessage(msg, wp, lp); });
    return icon;
}

void NotifyIcon::startAdding() {
    if (added_ || retrying_) return;
    retrying_ = true;
    retryUntil_ = GetTickCount64() + kRetryFor;
    if (!tryAdd()) SetTimer(owner_->hwnd(), kRetryTimer, kRetryEvery, nullptr);
}

NotifyIcon::~NotifyIcon() {
    if (retrying_) KillTimer(owner_->hwnd(), kRetryTimer);
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner_->hwnd();
    nid.uID = id_;
    shell(NIM_DELETE, &nid);
}

NOTIFYICONDATAW NotifyIcon::data(UINT flags) const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner_->hwnd();
    nid.uID = id_;
    nid.uFlags = flags | NIF_MESSAGE | NIF_STATE | NIF_SHOWTIP | NIF_TIP;
    nid.uCallbackMessage = kCallbackMessage;
    nid.hIcon = icon_;
    if (icon_) nid.uFlags |= NIF_ICON;
    copyText(nid.szTip, ARRAYSIZE(nid.szTip), tip_);
    nid.dwState = visible_ ? 0 : NIS_HIDDEN;
    nid.dwStateMask = NIS_HIDDEN;
    return nid;
}

bool NotifyIcon::update(DWORD message, UINT flags) {
    if (!added_) return false;  // kept, and shown with the add
    NOTIFYICONDATAW nid = data(flags);
    return shell(message, &nid) != FALSE;
}

bool NotifyIcon::tryAdd() {
    // Everything known so far goes with the add: icon, tip and visibility.
    NOTIFYICONDATAW nid = data(0);
    if (!shell(NIM_ADD, &nid)) {
        // Already there (the taskbar kept it): take it over instead.
        if (!shell(NIM_MODIFY, &nid)) return false;
    }
    nid.uVersion = NOTIFYICON_VERSION_4;
    shell(NIM_SETVERSION, &nid);
    added_ = true;
    if (retrying_) {
        retrying_ = false;
        KillTimer(owner_->hwnd(), kRetryTimer);
    }
    if (onAddResult) onAddResult(true);
    return true;
}

void NotifyIcon::onRetryTimer() {
    if (!retrying_ || tryAdd()) return;
    if (GetTickCount64() >= retryUntil_) {
        retrying_ = false;
        KillTimer(owner_->hwnd(), kRetryTimer);
        if (onAddResult) onAddResult(false);  // only the taskbar's announcement brings it now
    }
}

void NotifyIcon::setIcon(HICON icon) {
    icon_ = icon;
    (void)update(NIM_MODIFY, NIF_ICON);  // kept in icon_: the next add takes it along
}

void NotifyIcon::setToolTip(const std::string& text) {
    if (text == tip_) return;
    tip_ = text;
    (void)update(NIM_MODIFY, NIF_TIP);  // kept in tip_: the next add takes it along
}

NotifyIcon::Action* NotifyIcon::addAction(const std::string& text, std::function<void()> handler) {
    actions_.push_back(std::make_unique<Action>(Action{text, std::move(handler), true}));
    return actions_.back().get();
}

void NotifyIcon::addSeparator() {
    actions_.push_back(std::make_unique<Action>(Action{"", nullptr, true}));
}

void NotifyIcon::showInfo(const std::string& title, const std::string& text) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner_->hwnd();
    nid.uID = id_;
    nid.uFlags = NIF_INFO;
    nid.dwInfoFlags = NIIF_INFO;
    copyText(nid.szInfoTitle, ARRAYSIZE(nid.szInfoTitle), title);
    copyText(nid.szInfo, ARRAYSIZE(nid.szInfo), text);
    if (added_) shell(NIM_MODIFY, &nid);
}

void NotifyIcon::setVisible(bool visible) {
    visible_ = visible;
    (void)update(NIM_MODIFY, 0);  // kept in visible_: the next add takes it along
}

void NotifyIcon::trigger(size_t index) {
    if (index >= actions_.size()) return;
    Action& a = *actions_[index];
    if (a.enabled && a.visible && a.onTriggered) a.onTriggered();
}

void NotifyIcon::showMenu(POINT at) {
    PopupMenu menu;
    if (!menu) return;
    for (size_t i = 0; i < actions_.size(); ++i) {
        const Action& a = *actions_[i];
        if (!a.visible) continue;
        if (a.text.empty()) {
            menu.addSeparator();
        } else {
            menu.add(static_cast<UINT>(kCommandBase + i), a.text, a.enabled, a.checked);
        }
    }
    // The owner must be in front, or the menu would not close when clicking elsewhere.
    SetForegroundWindow(owner_->hwnd());
    App::ModalScope modal;  // until the command chosen has run
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const UINT cmd = menu.track(*owner_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY | align, at.x, at.y);
    PostMessageW(owner_->hwnd(), WM_NULL, 0, 0);
    if (cmd >= kCommandBase) trigger(cmd - kCommandBase);
}

std::optional<LRESULT> NotifyIcon::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kCallbackMessage && HIWORD(lp) == id_) {
        // Version 4: the point in the screen (the pointer's, or for the keyboard the icon's) in
        // the first parameter, the event and the icon's id in the second.
        const int x = GET_X_LPARAM(wp), y = GET_Y_LPARAM(wp);
        switch (LOWORD(lp)) {
            case WM_LBUTTONDOWN:
                for (const auto& h : std::vector<MouseHandler>(mouseDown)) h(x, y, kLeftButton);
                break;
            case WM_RBUTTONDOWN:
                for (const auto& h : std::vector<MouseHandler>(mouseDown)) h(x, y, kRightButton);
                break;
            case NIN_SELECT:
            case NIN_KEYSELECT:
                if (onSelect) onSelect();
                break;
            case WM_CONTEXTMENU: showMenu(POINT{x, y}); break;
            default: break;
        }
        return 0;
    }
    if (msg == WM_COMMAND && HIWORD(wp) == 0 && LOWORD(wp) >= kCommandBase &&
        LOWORD(wp) < kCommandBase + actions_.size()) {
        trigger(LOWORD(wp) - kCommandBase);
        return 0;
    }
    if (taskbarCreated_ && msg == taskbarCreated_) {
        // The taskbar (re)started: the icon has to be added again, now.
        added_ = false;
        (void)tryAdd();  // a failed add is tried again by the retry timer
    }
    if (msg == WM_TIMER && wp == kRetryTimer) {
        onRetryTimer();
        return 0;
    }
    return std::nullopt;
}

}  // namespace brivel::tk
