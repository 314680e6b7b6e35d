// The client's one window: settings form, status display, tray icon, install flow and autostart.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "ipc/records.h"
#include "ui/notify_icon.h"
#include "ui/panels.h"
#include "ui/widgets.h"

namespace brivel::ui {

// Control ids of the main window's widgets (GetDlgCtrlID), for UI automation and tests.
enum WidgetId : int {
    kIdHero = 100,
    kIdConnect,
    kIdDisconnect,
    kIdRefresh,
    kIdFootLeft,
    kIdFootRight,
    kIdTable,
    kIdServer,
    kIdNetwork,
    kIdSecret,
    kIdVip,
    kIdProto,
    kIdShowSecret,
    kIdAutoStart,
};

class Window {
public:
    std::string version;
    std::unique_ptr<tk::MainWindow> win;
    HeroPanel* hero = nullptr;
    FieldBox server, network, secret, vip;
    SelectBox* proto = nullptr;
    CheckBox* showSecret = nullptr;
    CheckBox* autoStart = nullptr;
    CapsuleButton* connectBtn = nullptr;
    CapsuleButton* disconnBtn = nullptr;
    TextLabel* refreshLbl = nullptr;
    TextLabel* footLeft = nullptr;
    TextLabel* footRight = nullptr;
    PeerTableView* table = nullptr;
    std::unique_ptr<tk::NotifyIcon> tray;
    tk::NotifyIcon::Action* miConnect = nullptr;
    tk::NotifyIcon::Action* miDisconnect = nullptr;
    bool startupOnly = false;
    bool exiting = false;
    bool prompted = false;
    bool installing = false;
    std::string lastState;
    std::string lastSig;

    Result<void> build();
    Result<FieldBox> addFieldRow(tk::Widget* parent, const std::string& label, bool password,
                                 const std::function<Result<tk::Widget*>(tk::Widget*)>& extra = {});
    void loadConfig();
    ipc::Config formConfig();
    void onProtocolChanged(int index);
    void onConnect();
    void onDisconnect();
    void applyBusy(bool busy);

    // Status polling (on its own thread, forever) and its display on the GUI thread.
    void pollLoop();
    void applyStatus(const ipc::Status& status, const std::optional<Error>& error);

    void applyIcons(int dpi);
    static int systemDpi();
    // Fonts, icons and sizes for the DPI of the monitor the window moved to.
    void onDpiChanged(int dpi);

    void setupTray();
    void showFromTray();
    void exitApp();

    void ensureAutoStartOnce();
    void onAutoStartToggle(bool on);

    void firstRunCheck();
    void promptInstall(bool force);
    // Starts the service's installation elevated and waits for it off the window's thread.
    void installService();
    struct InstallOutcome {
        enum Kind { Ready, NotAnswering, NotRegistered, ProgramFailed } kind;
        unsigned long exitCode;  // ProgramFailed: the elevated program's own exit code
    };
    // Up to 45 s: the elevated program's end (a failure ends the wait), then the service answering.
    static InstallOutcome waitForInstall(HANDLE process);
    void finishInstall(const InstallOutcome& outcome);
    void onUninstallService();
    void showNotInstalled();

    // Starts the client's own executable elevated in operation mode.
    void runElevated(const std::string& op, const std::optional<ipc::Config>& cfg);

    int message(const std::string& text, tk::BoxStyle style, const std::string& title = "Brivel Client");

private:
    tk::Composite* body_ = nullptr;
    tk::Composite* rows_ = nullptr;
    tk::Composite* left_ = nullptr;
    Card* card1_ = nullptr;
    Card* card2_ = nullptr;
    std::unique_ptr<ShellWindow> shell_;
    std::function<void()> pinSizes_;
    tk::Size lastSize_{0, 0};
    int storedProto_ = -1;  // the protocol the service holds, as far as the window knows
    std::vector<std::pair<ipc::Status, std::optional<Error>>> heldStatus_;  // polls during the install wait
};

// Window mode: builds the window, starts polling and the first-run check, runs the message loop.
Result<void> RunWith(const std::string& version, bool startupOnly, const std::vector<std::string>& args);

}  // namespace brivel::ui
