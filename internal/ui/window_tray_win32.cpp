// The main window's tray icon, its menu, and the log-on start.
#include "ui/window.h"

#include <fmt/format.h>

#include <map>
#include <memory>

#include "platform/system.h"
#include "tk/clipboard.h"
#include "ui/client_log.h"
#include "ui/display.h"
#include "ui/elevate.h"
#include "ui/resource_ids.h"
#include "ui/system_look.h"
#include "ui/user_prefs.h"

namespace brivel::ui {

HICON trayIcon(TrayState state, int size, bool lightTaskbar) {
    // GUI thread; kept for the process. Keyed by the variant's resource id.
    static std::map<int, std::unique_ptr<tk::Icon>> icons;
    const int light = state == TrayState::Connected    ? BRIVEL_IDI_TRAY_CONNECTED
                      : state == TrayState::Connecting ? BRIVEL_IDI_TRAY_CONNECTING
                      : state == TrayState::Trouble    ? BRIVEL_IDI_TRAY_ERROR
                                                       : BRIVEL_IDI_TRAY_DISCONNECTED;
    const int id = lightTaskbar ? light : light + (BRIVEL_IDI_TRAY_CONNECTED_DARK - BRIVEL_IDI_TRAY_CONNECTED);
    auto& icon = icons[id];
    if (!icon) icon = std::make_unique<tk::Icon>(tk::Icon::Source::OwnResource, L"", id);
    if (HICON h = icon->handle(size)) return h;
    // A build without the variants (a test program): the application icon.
    tk::Icon* app = tk::loadAppIcon();
    return app ? app->handle(size) : nullptr;
}

void Window::setupTray() {
    auto icon = tk::NotifyIcon::New(win_.get());
    if (!icon) return;
    tray_ = std::move(*icon);
    if (tk::Icon* app = tk::loadAppIcon()) tray_->setIcon(app->handle(GetSystemMetrics(SM_CXSMICON)));
    tray_->setToolTip(TrayToolTip(kTrayLineAtStart));
    // In the order of TrayItem.
    miState_ = tray_->addAction(kTrayLineAtStart, nullptr);
    miState_->setEnabled(false);
    tray_->addSeparator();
    tray_->addAction("显示主窗口", [this] { showFromTray(); });
    miCopyIp_ = tray_->addAction("复制本机 IP", [this] { copyLocalIp(); });
    miCopyIp_->setEnabled(false);  // until there is one
    tray_->addSeparator();
    miConnect_ = tray_->addAction("连接", [this] { controller_->connect(form_.config()); });
    miDisconnect_ = tray_->addAction("断开", [this] { controller_->disconnect(); });
    tray_->addSeparator();
    tray_->addAction("卸载组网服务…", [this] { controller_->uninstallService(); });
    tray_->addSeparator();
    tray_->addAction("查看日志", [this] { showLogs(); });
    tray_->addAction("导出诊断信息…", [this] { exportReport(win_->hwnd()); });
    tray_->addSeparator();
    const AppearanceChoice chosen = appearancePref();
    const std::pair<const char*, AppearanceChoice> looks[] = {{"外观: 跟随系统", AppearanceChoice::FollowSystem},
                                                              {"外观: 浅色", AppearanceChoice::Light},
                                                              {"外观: 深色", AppearanceChoice::Dark}};
    for (const auto& [text, choice] : looks) {
        tk::NotifyIcon::Action* item = tray_->addAction(text, [this, choice = choice] { chooseLook(choice); });
        item->checked = choice == chosen;
        miLook_[static_cast<int>(choice)] = item;
    }
    tray_->addSeparator();
    tray_->addAction("退出", [this] { exitApp(); });
    tray_->mouseDown.push_back([this](int, int, int button) {
        if (button == tk::kLeftButton) showFromTray();
    });
    tray_->onSelect = [this] { showFromTray(); };  // also Enter or Space on the icon
    tray_->onAddResult = [this](bool added) {
        writeDiag(added ? "tray ready=true" : "tray ready=false (no taskbar, retries ended)");
        // Started at log-on and the taskbar never came: the window is the only way in left.
        if (!added && win_ && !IsWindowVisible(win_->hwnd())) win_->show();
    };
    tray_->setVisible(true);
}

void Window::refreshTrayIcon() {
    if (!tray_ || !trayState_) return;
    const int size = GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16;
    if (HICON icon = trayIcon(*trayState_, size, TaskbarIsLight(readSystemLook()))) tray_->setIcon(icon);
}

void Window::copyLocalIp() {
    if (localIp_.empty()) return;
    if (tk::PutOnClipboard(win_->hwnd(), localIp_)) showCopied(localIp_);
}

namespace {
constexpr const wchar_t* kTrayHintShown = L"TrayHintShown";
}  // namespace

void Window::tellTrayOnce() {
    // Only once it could be seen: an icon not in the notification area shows no balloon.
    if (!tray_ || !tray_->added() || readUserFlag(kTrayHintShown, false)) return;
    writeUserFlag(kTrayHintShown, true);
    tray_->showInfo("Brivel",
                    "Brivel 仍在通知区域运行, 组网连接不受影响。\n要退出程序, 请右键单击托盘图标, 选择「退出」。");
}

void Window::showLogs() {
    if (!logs_) {
        LogWindow::Deps deps;
        deps.elevate = [](HWND owner) -> Result<void> {
            auto exe = platform::ExecutablePath();
            if (!exe) return Fail(exe.error());
            auto started = runElevated(*exe, "--op logs", owner);
            if (!started) return Fail(started.error());
            return {};
        };
        deps.exportReport = [this](HWND owner) { exportReport(owner); };
        auto made = LogWindow::New(std::move(deps), /*endsAppOnClose=*/false);
        if (!made) {
            writeDiag("日志窗口: " + made.error().message);
            return;
        }
        logs_ = std::move(*made);
    }
    logs_->show();
}

void Window::exportReport(HWND owner) {
    if (!exporter_) exporter_ = std::make_unique<ReportExporter>(version_);
    exporter_->run(owner);
}

void Window::showFromTray() {
    HWND h = win_->hwnd();
    if (IsIconic(h)) {
        ShowWindow(h, SW_RESTORE);  // showing alone would leave it minimized on the taskbar
    } else {
        win_->show();
    }
    SetForegroundWindow(h);
    SetFocus(h);
}

void Window::exitApp() {
    // Set first: from here on apply ignores updates, and onClosing no longer turns a close into a
    // hide.
    exiting_ = true;
    controller_->close();
    if (tray_) tray_->setVisible(false);
    tk::App::Get().exit(0);
}

void Window::ensureAutoStartOnce() {
    applyAutostart();
    if (autoStart_) autoStart_->setChecked(autostartPref());
}

void Window::onAutoStartToggle(bool on) {
    setAutostartPref(on);
    applyAutostart();
    // The preference is read back to see whether the write took. If on was asked for and off comes
    // back, the check box returns to off and the user is told.
    const bool now = autostartPref();
    if (now == on) {
        writeDiag(std::string("登录自启 = ") + (on ? "true" : "false"));
        return;
    }
    autoStart_->setChecked(now);
    writeDiag("写登录自启失败");
    message("设置开机自启失败,详情见 client.log", tk::BoxStyle::Warning);
}

}  // namespace brivel::ui
