// The main window as the controller's view: the form, the status display, questions and notices.
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "platform/system.h"
#include "platform/win32_util.h"
#include "ui/client_log.h"
#include "ui/elevate.h"
#include "ui/service_discovery.h"
#include "ui/system_look.h"
#include "ui/user_prefs.h"
#include "ui/window.h"

namespace brivel::ui {
namespace {

// Carries out what the controller asks of the window: it reads and fills the form, applies display
// updates, and shows questions and notices. controllerSystem hands the controller its access to
// the system as a set of callbacks. Settings can arrive before the text fields have their edits,
// so showConfig parks them in shownBeforeFields_ until the edits are made. The left status text
// has two users: apply keeps the current text in footText_, while showCopied covers it for a while
// and endCopyNotice puts it back.
std::string clockNow() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return fmt::format("{:02}:{:02}:{:02}", t.wHour, t.wMinute, t.wSecond);
}

}  // namespace

ControllerSystem Window::controllerSystem() {
    ControllerSystem sys;
    sys.serviceInstalled = [] { return serviceInstalled(); };
    sys.findSvcExe = [] { return findSvcExe(); };
    sys.executablePath = [] { return platform::ExecutablePath(); };
    sys.runElevated = [this](const std::string& path,
                             const std::string& args) -> Result<std::unique_ptr<ElevatedProgram>> {
        auto process = ui::runElevated(path, args, win_ ? win_->hwnd() : nullptr);
        if (!process) return Fail(process.error());
        if (!*process) return std::unique_ptr<ElevatedProgram>();
        return std::make_unique<ElevatedProcess>(std::move(*process));
    };
    sys.runElevatedHandoff = [this](const std::string& path, const std::string& args,
                                    const std::string& input) -> Result<std::unique_ptr<ElevatedHandoff>> {
        auto started = ui::runElevatedHandoff(path, args, input, win_ ? win_->hwnd() : nullptr);
        if (!started) return Fail(started.error());
        return std::unique_ptr<ElevatedHandoff>(std::move(*started));
    };
    sys.lostNoticeWanted = [] { return lostNoticePref(); };
    sys.diag = [](const std::string& line) { writeDiag(line); };
    sys.clock = clockNow;
    if (time_) sys.time = time_;
    return sys;
}

void Window::showConfig(const ipc::Config& cfg) {
    form_.show(cfg);
}

void Window::showProtocol(int index) {
    form_.showProtocol(index);
}

void Window::applyEnabling() {
    // Connect while no connection is wanted, or to apply a changed form to the one that is;
    // disconnect while one is wanted; neither while a request is on its way.
    const bool connect = !pending_ && (!busy_ || canApply_);
    const bool disconnect = !pending_ && busy_;
    if (connectBtn_) connectBtn_->setEnabled(connect);
    if (miConnect_) miConnect_->setEnabled(connect);
    if (disconnBtn_) disconnBtn_->setEnabled(disconnect);
    if (miDisconnect_) miDisconnect_->setEnabled(disconnect);
}

void Window::apply(const DisplayUpdate& u, const std::shared_ptr<const ipc::PeerList>& peers) {
    if (exiting_) return;
    if (u.heroIp) {
        hero_->setIP(*u.heroIp);
        localIp_ = *u.heroIp == "—" ? std::string() : *u.heroIp;
        if (miCopyIp_) miCopyIp_->setEnabled(!localIp_.empty());
    }
    if (u.hero) hero_->setState(u.hero->text, u.hero->color);
    if (u.tableSig) {
        table_->setRows(peers);
    } else if (peers) {
        table_->takeUnpaintedChanges(peers);  // the traffic in its tooltip
    }
    if (u.tableStale) table_->setStale(*u.tableStale);
    if (u.busy) busy_ = *u.busy;
    if (u.canApply) canApply_ = *u.canApply;
    if (u.requestPending) pending_ = *u.requestPending;
    if (u.busy || u.canApply || u.requestPending) applyEnabling();
    if (u.connectText) connectBtn_->setText(*u.connectText);
    if (u.disconnectText) disconnBtn_->setText(*u.disconnectText);
    if (u.footLeft) {
        footText_ = *u.footLeft;
        if (!copyNoticeShown_) footLeft_->setText(footText_);
    }
    if (u.refresh) {
        refreshLbl_->setText(u.refresh->text);
        refreshLbl_->setColor(u.refresh->color);
    }
    if (u.tooltip && tray_) tray_->setToolTip(*u.tooltip);
    if (u.trayLine && miState_) miState_->text = *u.trayLine;
    if (u.tray) {
        trayState_ = *u.tray;
        refreshTrayIcon();
    }
}

namespace {
// showCopied, endCopyNotice and the hook in wireTable must use this same id, or the notice would
// not end.
constexpr UINT_PTR kCopyNoticeTimer = 0xB71;
constexpr UINT kCopyNoticeMs = 3000;
}  // namespace

void Window::showCopied(const std::string& text) {
    std::string shown = text;
    // Tabs, as between copied columns, would not read well in a one-line notice.
    std::replace(shown.begin(), shown.end(), '\t', ' ');
    footLeft_->setText("已复制 " + ShortenError(shown));
    copyNoticeShown_ = true;
    // Setting a running timer with the same id restarts it, so a second copy after 2 seconds stays
    // up for its own full 3 seconds.
    SetTimer(win_->hwnd(), kCopyNoticeTimer, kCopyNoticeMs, nullptr);
}

void Window::endCopyNotice() {
    // A window timer repeats until it is killed; one shot is enough here.
    KillTimer(win_->hwnd(), kCopyNoticeTimer);
    copyNoticeShown_ = false;
    footLeft_->setText(footText_);
}

void Window::wireTable() {
    table_->setSort(peerSortPref());
    table_->onSortChanged = [](PeerSort sort) { setPeerSortPref(sort); };
    table_->onCopied = [this](const std::string& text) { showCopied(text); };
    // nullopt leaves a message to the window's other handling; 0 marks this timer's message as
    // handled. Other timers pass through because the id is compared too.
    win_->hooks.push_back([this](UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_TIMER || wp != kCopyNoticeTimer) return std::nullopt;
        endCopyNotice();
        return 0;
    });
}

void Window::notify(const std::string& title, const std::string& text) {
    if (tray_) tray_->showInfo(title, text);
}

void Window::setInputEnabled(bool on) {
    // Disabling the top-level window blocks mouse and keyboard input to its child controls as
    // well, without greying them.
    EnableWindow(win_->hwnd(), on ? TRUE : FALSE);
}

bool Window::ask(const std::string& text, bool noByDefault) {
    return message(text, noByDefault ? tk::BoxStyle::QuestionNoByDefault : tk::BoxStyle::Question) == IDYES;
}

void Window::tell(const std::string& text, Notice kind, const std::string& title) {
    message(text, kind == Notice::Error ? tk::BoxStyle::Error : tk::BoxStyle::Warning, title);
}

int Window::message(const std::string& text, tk::BoxStyle style, const std::string& title) {
    return tk::MessageBox(win_.get(), title, text, style);
}

}  // namespace brivel::ui
