// The toolkit's notify icon: tooltip, context menu of actions, balloon, mouse presses.
#pragma once

#include <windows.h>
// (after windows.h, which it needs)
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "tk/toolkit.h"

namespace brivel::tk {

class NotifyIcon {
public:
    struct Action {
        std::string text;  // empty: a separator
        std::function<void()> onTriggered;
        bool enabled = true;
        bool visible = true;   // a hidden item keeps its place (and command) but is not in the menu
        bool checked = false;  // a mark beside the item: the choice in force
        void setEnabled(bool e) { enabled = e; }
        void setVisible(bool v) { visible = v; }
    };

    // Menu commands arrive at the owner as WM_COMMAND with this base plus the item's index, so
    // the menu can also be driven by posting them (automation, tests).
    static constexpr UINT kCommandBase = 0xB000;
    static constexpr UINT kCallbackMessage = WM_APP + 0x31;

    // The icon is added by startAdding. While the taskbar is not there yet (a start at log-on)
    // that fails: it is tried again every kRetryEvery for kRetryFor, and at once when the taskbar
    // announces itself.
    static constexpr UINT kRetryEvery = 2000;              // ms
    static constexpr ULONGLONG kRetryFor = 5 * 60 * 1000;  // ms

    static Result<std::unique_ptr<NotifyIcon>> New(MainWindow* owner);
    ~NotifyIcon();
    // Adds the icon, or starts the retries. Talking to the taskbar takes a while, so the owner
    // calls it once its window is on the screen (App::whenIdle); until then the icon's text,
    // picture and menu are only kept.
    void startAdding();

    // Whether the icon is in the notification area now.
    bool added() const { return added_; }
    // Called once the icon is added (also after a retry), and when the retries gave up (false).
    std::function<void(bool added)> onAddResult;

    // Replaces Shell_NotifyIconW (tests make adding fail); nullptr restores it.
    using ShellFn = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
    static void SetShellForTests(ShellFn fn);

    void setIcon(HICON icon);
    void setToolTip(const std::string& text);
    const std::string& toolTip() const { return tip_; }
    Action* addAction(const std::string& text, std::function<void()> handler);
    void addSeparator();
    void showInfo(const std::string& title, const std::string& text);
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    const std::vector<std::unique_ptr<Action>>& actions() const { return actions_; }

    // Called with (x, y, button) when a button is pressed on the icon.
    std::vector<MouseHandler> mouseDown;
    // The icon was chosen: clicked, or Enter or Space pressed on it from the keyboard (the
    // notification area's NIN_SELECT and NIN_KEYSELECT).
    std::function<void()> onSelect;

    // The icon's id among its owner's (the callback message's high word).
    UINT id() const { return id_; }

private:
    explicit NotifyIcon(MainWindow* owner);
    std::optional<LRESULT> onMessage(UINT msg, WPARAM wp, LPARAM lp);
    // Opens the menu at the point the notification area gives: the pointer's for a click, the
    // icon's own for the keyboard (Shift+F10, the menu key).
    void showMenu(POINT at);
    void trigger(size_t index);
    NOTIFYICONDATAW data(UINT flags) const;
    [[nodiscard]] bool update(DWORD message, UINT flags);
    [[nodiscard]] bool tryAdd();
    void onRetryTimer();

    MainWindow* owner_;
    UINT id_;
    HICON icon_ = nullptr;
    std::string tip_;
    bool visible_ = false;
    std::vector<std::unique_ptr<Action>> actions_;
    UINT taskbarCreated_ = 0;
    bool added_ = false;
    bool retrying_ = false;
    ULONGLONG retryUntil_ = 0;
};

}  // namespace brivel::tk
