// The main window's tray icon, its menu, and the log-on start.
#include "ui/window.h"

#include <fmt/format.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <thread>

#include "common/strings.h"
#include "ipc/codec.h"
#include "ipcclient/client.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "ui/autostart.h"
#include "ui/display.h"
#include "ui/elevate.h"
#include "ui/geometry.h"
#include "ui/install.h"

namespace brivel::ui {

void Window::setupTray() {
    auto icon = tk::NotifyIcon::New(win.get());
    if (!icon) return;
    tray = std::move(*icon);
    if (Icon* app = loadAppIcon()) tray->setIcon(app->handle(GetSystemMetrics(SM_CXSMICON)));
    tray->setToolTip("Brivel Client — 未连接");
    tray->addAction("显示主窗口", [this] { showFromTray(); });
    tray->addSeparator();
    miConnect = tray->addAction("连接", [this] { onConnect(); });
    miDisconnect = tray->addAction("断开", [this] { onDisconnect(); });
    tray->addSeparator();
    tray->addAction("卸载组网服务…", [this] { onUninstallService(); });
    tray->addSeparator();
    tray->addAction("退出", [this] { exitApp(); });
    tray->mouseDown.push_back([this](int, int, int button) {
        if (button == tk::kLeftButton) showFromTray();
    });
    tray->onAddResult = [this](bool added) {
        writeDiag(added ? "tray ready=true" : "tray ready=false (no taskbar, retries ended)");
        // Started at log-on and the taskbar never came: the window is the only way in left.
        if (!added && win && !IsWindowVisible(win->hwnd())) win->show();
    };
    tray->setVisible(true);
}

void Window::showFromTray() {
    win->show();
    SetFocus(win->hwnd());
    SetForegroundWindow(win->hwnd());
}

void Window::exitApp() {
    exiting = true;
    if (tray) tray->setVisible(false);
    tk::App::Get().exit(0);
}

void Window::ensureAutoStartOnce() {
    applyAutostart();
    if (autoStart) autoStart->setChecked(autostartPref());
}

void Window::onAutoStartToggle(bool on) {
    setAutostartPref(on);
    applyAutostart();
    const bool now = autostartPref();
    if (now == on) {
        writeDiag(std::string("登录自启 = ") + (on ? "true" : "false"));
        return;
    }
    autoStart->setChecked(now);
    writeDiag("写登录自启失败");
    message("设置开机自启失败,详情见 client.log", tk::BoxStyle::Warning);
}

}  // namespace brivel::ui
