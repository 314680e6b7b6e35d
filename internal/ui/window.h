// The client's one window: settings form, status display, tray icon and log-on start.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "ipc/records.h"
#include "tk/controls.h"
#include "tk/notify_icon.h"
#include "tk/tool_tips.h"
#include "tk/widgets.h"
#include "ui/appearance.h"
#include "ui/controller.h"
#include "ui/hero_panel.h"
#include "ui/log_window.h"
#include "ui/peer_table.h"
#include "ui/report_export.h"
#include "ui/settings_form.h"
#include "ui/window_ids.h"

namespace brivel::ui {

// The tray menu's entries by their place (NotifyIcon::kCommandBase plus the place is the command
// that runs one; separators have places too).
enum TrayItem : int {
    kTrayState = 0,  // the state, as the tooltip says it; never enabled
    kTrayShow = 2,
    kTrayCopyIp = 3,
    kTrayConnect = 5,
    kTrayDisconnect = 6,
    kTrayUninstall = 8,
    kTrayLogs = 10,
    kTrayReport = 11,
    kTrayLookSystem = 13,  // "外观: 跟随系统"
    kTrayLookLight = 14,
    kTrayLookDark = 15,
    kTrayExit = 17,
};

// The main window: builds the widgets, shows what the controller delivers and forwards the user's
// actions to it. The tray icon and the log-on start are the window's own.
class Window final : private ControllerView {
public:
    // time: the controller's clock (tests put their own); the system's when null.
    Window(std::string version, bool startupOnly, TimeSource* time = nullptr);
    ~Window() override;

    Result<void> build();
    // What stopped the window after it was built (its fields could not be made), if anything.
    const std::optional<Error>& startError() const { return startError_; }
    // Starts the status poll and the first-run check.
    void start();
    tk::MainWindow* mainWindow() const { return win_.get(); }
    Controller& controller() { return *controller_; }
    // Hides the tray icon and ends the message loop.
    void exitApp();
    // Shows the window in front, restored when it was minimized (the tray's "显示主窗口", a click
    // or Enter on the icon, a second start of the program).
    void showFromTray();
    // The tray icon, when there is one (automation and tests).
    tk::NotifyIcon* tray() const { return tray_.get(); }
    // The tooltips of the form's fields, once there are any (tests).
    tk::ToolTips* toolTips() const { return form_.toolTips(); }

private:
    // ControllerView
    void apply(const DisplayUpdate& update, const std::shared_ptr<const ipc::PeerList>& peers) override;
    void showConfig(const ipc::Config& cfg) override;
    void showProtocol(int index) override;
    void showManaged(const ManagedLook& look) override;
    void notify(const std::string& title, const std::string& text) override;
    void setInputEnabled(bool on) override;
    bool ask(const std::string& text, bool noByDefault) override;
    void tell(const std::string& text, Notice kind, const std::string& title) override;

    // Building (window_win32.cpp).
    Result<void> buildSettingsCard();
    Result<void> buildPeerCard();
    Result<void> buildStatusLine();
    // The form's hooks: its changes go to the controller; edits it could not make end the program
    // (startError).
    SettingsForm::Hooks formHooks();
    void applyIcons(int dpi);
    // The version's width in the status line at a DPI (96-DPI units).
    int versionWidth(int dpi) const;
    static int systemDpi();
    // Fonts, icons and sizes for the DPI of the monitor the window moved to.
    void onDpiChanged(int dpi);
    // Windows' text size, read again at a setting change: when it changed, fonts and layout as on
    // a change of DPI, and the window at least as large as its rows need (in the work area).
    void followTextScale();
    // The window's first and least size at the kit's text size; grow: keep the size it has when
    // that holds the rows.
    void sizeForText(bool grow);

    // The peer table's copy notice in the status line, for 3 s (window_form_win32.cpp).
    void showCopied(const std::string& text);
    void endCopyNotice();
    // The table's order from the user's preference, its copy notices and the notice's timer.
    void wireTable();

    // The four connect and disconnect controls from what is wanted, what the form says and whether
    // a request is under way.
    void applyEnabling();
    ControllerSystem controllerSystem();

    // Waking from sleep and unlocking the session poll at once.
    void watchPowerAndSession();
    // Windows' look settings (dark mode, high contrast, the taskbar's mode) change the window's
    // look at once; so does the tray's choice.
    void followLook();
    void chooseLook(AppearanceChoice choice);
    void refreshTrayIcon();
    // What the organisation's policy sets, on the buttons, the tray and the status line
    // (window_managed_win32.cpp); the form shows its own part.
    void applyManagedLook();
    int managedFootWidth(int dpi) const;

    // Tray and log-on start (window_tray_win32.cpp).
    void setupTray();
    // The log window, made on first use.
    void showLogs();
    // "导出诊断信息…" of the tray menu and the log window.
    void exportReport(HWND owner);
    // The virtual IP to the clipboard, with the status line's copy notice.
    void copyLocalIp();
    // The first time the window goes to the tray in this user's profile: one balloon says that the
    // program runs on there and how to leave it.
    void tellTrayOnce();
    void ensureAutoStartOnce();
    void onAutoStartToggle(bool on);
    int message(const std::string& text, tk::BoxStyle style, const std::string& title = "Brivel Client");

    std::string version_;
    bool startupOnly_ = false;
    TimeSource* time_ = nullptr;
    bool exiting_ = false;
    std::unique_ptr<tk::MainWindow> win_;
    // The fields, the protocol box, their edits and the settings waiting for them.
    SettingsForm form_;
    HeroPanel* hero_ = nullptr;
    tk::CheckBox* autoStart_ = nullptr;
    tk::CheckBox* lostNotice_ = nullptr;
    tk::CapsuleButton* connectBtn_ = nullptr;
    tk::CapsuleButton* disconnBtn_ = nullptr;
    tk::Caption* refreshLbl_ = nullptr;
    tk::Caption* footLeft_ = nullptr;
    tk::Caption* footRight_ = nullptr;
    tk::TextLabel* logsLink_ = nullptr;
    tk::Caption* footManaged_ = nullptr;
    std::unique_ptr<LogWindow> logs_;
    std::unique_ptr<ReportExporter> exporter_;
    PeerTableView* table_ = nullptr;
    std::unique_ptr<tk::NotifyIcon> tray_;
    tk::NotifyIcon::Action* miState_ = nullptr;
    tk::NotifyIcon::Action* miCopyIp_ = nullptr;
    tk::NotifyIcon::Action* miLook_[3] = {};  // in the order of AppearanceChoice
    std::optional<TrayState> trayState_;      // the variant shown, for a change of taskbar mode
    tk::NotifyIcon::Action* miConnect_ = nullptr;
    tk::NotifyIcon::Action* miDisconnect_ = nullptr;
    std::string localIp_;  // the virtual IP shown, empty while none is known
    tk::Composite* body_ = nullptr;
    tk::Card* settingsCard_ = nullptr;
    tk::Composite* settingsRow_ = nullptr;  // the form's field column beside the button column
    tk::Composite* buttonColumn_ = nullptr;
    int textScale_ = tk::kPlainTextScale;  // the text size the window is laid out for
    tk::Card* peerCard_ = nullptr;
    std::unique_ptr<tk::ShellWindow> shell_;
    std::function<void()> pinSizes_;
    tk::Size lastSize_{0, 0};
    std::unique_ptr<Controller> controller_;
    bool busy_ = false;      // a connection is wanted
    bool canApply_ = false;  // the connect button applies the form to the running connection
    bool pending_ = false;   // a connect or disconnect request is under way
    std::optional<Error> startError_;
    std::string footText_ = "就绪";  // what the status line says when no copy notice covers it
    bool copyNoticeShown_ = false;
};

// The tray icon's variant for a displayed state at size x size pixels, for a light or a dark
// taskbar (the application icon when the executable has no variants).
HICON trayIcon(TrayState state, int size, bool lightTaskbar);

// Window mode: builds the window, starts polling and the first-run check, runs the message loop.
Result<void> RunWith(const std::string& version, bool startupOnly, const std::vector<std::string>& args);

}  // namespace brivel::ui
