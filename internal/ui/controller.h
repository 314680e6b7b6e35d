// What the client does, apart from what it looks like: polls the service, connects, disconnects,
// changes the protocol, checks for the service on first run and installs it. Pipe calls and waits
// run on the controller's own threads; everything the window must show or ask comes back as posted
// calls on the GUI thread, applied in the order they were posted. Free of Win32, so it is tested
// natively against a scripted server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/task_group.h"
#include "common/time_source.h"
#include "ipc/records.h"
#include "ui/connection_notice.h"
#include "ui/display.h"
#include "ui/managed_look.h"

namespace brivel::ui {

// The kinds of message box the controller asks for.
enum class Notice { Warning, Error };

// The window as the controller sees it. Called on the GUI thread only.
class ControllerView {
public:
    virtual ~ControllerView() = default;
    // A change of the displayed state; peers are the table's rows when update.tableSig is set.
    virtual void apply(const DisplayUpdate& update, const std::shared_ptr<const ipc::PeerList>& peers) = 0;
    // The stored settings, for the form.
    virtual void showConfig(const ipc::Config& cfg) = 0;
    // What the organisation's policy sets, told before the settings it came with.
    virtual void showManaged(const ManagedLook&) {}
    // The protocol select box back to index.
    virtual void showProtocol(int index) = 0;
    // A balloon from the tray icon.
    virtual void notify(const std::string& title, const std::string& text) = 0;
    // Input to the window off (during the install wait) or on again.
    virtual void setInputEnabled(bool on) = 0;
    // A modal question; true for "yes". noByDefault: "否" is the default button (Enter or a
    // hasty Space must not undo what the question is about).
    virtual bool ask(const std::string& text, bool noByDefault) = 0;
    virtual void tell(const std::string& text, Notice kind, const std::string& title) = 0;
};

// A program started elevated.
class ElevatedProgram {
public:
    virtual ~ElevatedProgram() = default;
    // Waits up to limit for the program's end: its exit code when it ended, nothing while it runs.
    [[nodiscard]] virtual std::optional<unsigned long> waitExit(std::chrono::milliseconds limit) = 0;
};

// A program started elevated that waits for input the window hands it on a channel of its own.
class ElevatedHandoff : public ElevatedProgram {
public:
    // Gives the input to the started program, and to nobody else, once it asks for it; waits up to
    // limit, less when the program ends first or stop is asked for. Blocks: never on the GUI thread.
    virtual Result<void> deliver(std::chrono::milliseconds limit, std::stop_token stop) = 0;
};

// The system around the controller, as functions so tests can script it.
struct ControllerSystem {
    std::function<bool()> serviceInstalled;
    std::function<Result<std::string>()> findSvcExe;
    std::function<Result<std::string>()> executablePath;
    // Starts a program through the elevation prompt (on the GUI thread: the prompt is the window's).
    // No program object when the shell does not say which process it started.
    std::function<Result<std::unique_ptr<ElevatedProgram>>(const std::string& path, const std::string& args)>
        runElevated;
    // The same, for a program that needs input another user must not see (the configuration with
    // its secret): the input waits on a channel no command line shows, and args gains only where
    // to fetch it. Fails when the shell does not say which process it started: nothing else would
    // tell that program from another one asking.
    std::function<Result<std::unique_ptr<ElevatedHandoff>>(const std::string& path, const std::string& args,
                                                           const std::string& input)>
        runElevatedHandoff;
    std::function<bool()> lostNoticeWanted;        // the "断线提醒" preference
    std::function<void(const std::string&)> diag;  // a line for client.log
    std::function<std::string()> clock;            // local time as hh:mm:ss
    TimeSource* time = &RealTime();
};

// Runs a call on the GUI thread, after the ones posted before it; false when it could not be queued.
using PostToGui = std::function<bool(std::function<void()>)>;

class Controller {
public:
    static constexpr std::chrono::seconds kPollInterval{3};
    static constexpr std::chrono::milliseconds kFirstRunDelay{700};
    static constexpr std::chrono::seconds kInstallWait{45};
    static constexpr std::chrono::milliseconds kInstallLook{700};
    // How long the elevated copy may take to fetch the configuration (it asks at once; the bound
    // is for a copy that never does).
    static constexpr std::chrono::seconds kHandoffWait{60};
    // How long the window waits for an elevated copy's (or the service program's) exit code: the
    // copy makes one request (at most about 11 s) after its hand-off; the bound is for one that hangs.
    static constexpr std::chrono::seconds kElevatedExitWait{120};

    struct InstallOutcome {
        enum Kind { Ready, NotAnswering, NotRegistered, ProgramFailed } kind;
        unsigned long exitCode = 0;  // ProgramFailed: the elevated program's own exit code
        bool operator==(const InstallOutcome&) const = default;
    };

    Controller(ControllerView& view, ControllerSystem system, PostToGui post);
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    // Stops the threads and waits for them; posted calls not yet run must not run after this.
    ~Controller();

    // Starts the status poll (every 3 s) and, when firstRun, the check for the service 700 ms later;
    // a startup run shows "not installed" instead of asking.
    void start(bool firstRun, bool startupOnly);

    // The actions of the window, called on the GUI thread.
    // The stored settings into the form. Also done by itself at the first status after a load that
    // failed or the service was out of reach: settings arrive whenever the service can give them.
    void loadConfig();
    // The form as it now reads (on every edit): while a connection is wanted and the form says
    // something else than the settings it runs with, the connect button applies the form.
    void formEdited(const ipc::Config& form);
    void connect(const ipc::Config& form);
    void disconnect();
    void changeProtocol(int index);
    void promptInstall(bool force);
    void uninstallService();
    // The window is going away: nothing is shown any more.
    void close();
    // Polls at once instead of at the next interval; one that comes during a poll gets another
    // right after it. Any thread.
    void pollNow();
    // The machine resumed from sleep, or the session was unlocked (GUI thread): a poll at once.
    // After a resume the lost-connection notice counts its polls from the resume, and the poll
    // made at once is not one of them: the gap waking up causes is no news.
    void resumed();
    void unlocked();

    // One status poll, as the poll thread makes it (for tests and the poll thread).
    void pollOnce();
    // One poll's outcome shown, on the GUI thread (the poll's posted call; benchmarks drive it
    // directly). serviceInstalled: when the service did not answer, whether it is registered.
    void showStatus(const ipc::Status& status, const std::optional<Error>& error, bool serviceInstalled = true);
    // Up to 45 s: the elevated program's end (a failure ends the wait), then the service answering.
    InstallOutcome waitForInstall(ElevatedProgram* program);

    // Known on the GUI thread.
    const std::string& lastState() const { return lastState_; }
    bool installing() const { return installing_; }

private:
    // Runs fn on the worker thread, after the actions queued before it.
    void queue(std::function<void()> fn);
    void workerLoop(std::stop_token stop);
    void post(std::function<void()> fn);
    void showNotInstalled();
    void installService();
    void finishInstall(const InstallOutcome& outcome);
    void runElevatedOp(const std::string& op, const std::optional<ipc::Config>& cfg);
    // A connect or disconnect request goes out: the buttons are off and say so until it ends.
    void beginRequest(const char* connectText, const char* disconnectText);
    void endRequest();
    // What the connect button says and whether it applies the form, for the state last shown.
    void decorate(DisplayUpdate& u) const;
    void finishUninstall(std::optional<unsigned long> exitCode);
    void refuseProtocol(const std::string& why);
    void firstRunCheck(bool startupOnly);

    ControllerView& view_;
    ControllerSystem sys_;
    PostToGui post_;

    // Only on the GUI thread.
    std::string lastState_;
    std::string lastSig_;
    bool installing_ = false;
    bool prompted_ = false;
    bool closed_ = false;
    int storedProto_ = -1;  // the protocol the service holds, as far as the window knows
    ConnectionNotice notice_;
    std::optional<TrayState> shownTray_;  // the tray variant last handed to the window
    struct HeldPoll {
        ipc::Status status;
        std::optional<Error> error;
        bool serviceInstalled;
    };
    std::vector<HeldPoll> held_;  // polls during the install wait
    // The stored settings: not in the form yet (or to be loaded again: the service was away), on
    // their way, or shown.
    enum class ConfigLoad { Needed, Loading, Done } configLoad_ = ConfigLoad::Needed;
    std::optional<ipc::Config> runningCfg_;  // the settings the connection runs with, as far as known
    int64_t policyStamp_ = 0;                // the status's policy stamp when the settings were asked for
    bool formDiffers_ = false;               // the form says something else than runningCfg_
    bool wanted_ = false;                    // the state last shown wants a connection
    bool pending_ = false;                   // a connect or disconnect request is under way
    std::string pendingConnectText_, pendingDisconnectText_;
    std::string unreachableSince_;  // when the service stopped answering (hh:mm:ss); empty while it answers

    // The poll loop's wait, which pollNow ends early.
    std::mutex pollMu_;
    std::stop_source pollNudge_;
    bool pollAgain_ = false;  // pollNow came while no wait was under way

    // The worker's queue.
    std::mutex mu_;
    std::condition_variable_any cv_;
    std::deque<std::function<void()>> work_;
    // Alive for as long as the controller: posted calls check it before touching it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TaskGroup tasks_;  // worker, poll, install wait, hand-offs; joined first on destruction
};

}  // namespace brivel::ui
