// The controller's install flow: the first-run check, the elevated install and its wait, uninstall.
#include <fmt/format.h>

#include "common/scope_exit.h"
#include "ipcclient/client.h"
#include "ui/controller.h"

namespace brivel::ui {
namespace {

// A null foot leaves footLeft unset, so the update carries no new status text.
DisplayUpdate heroUpdate(const char* hero, Color dot, const char* foot = nullptr) {
    DisplayUpdate u;
    u.hero = TextColor{hero, dot};
    if (foot) u.footLeft = foot;
    return u;
}

}  // namespace

void Controller::showNotInstalled() {
    view_.apply(heroUpdate(kHeroNotInstalled, colDotBusy, kFootNotInstalled), {});
}

// Runs on a thread spawned by Controller::start, so whatever touches the window goes through post.
void Controller::firstRunCheck(bool startupOnly) {
    if (sys_.serviceInstalled()) return;
    if (startupOnly) {
        post([this] { showNotInstalled(); });
    } else {
        post([this] { promptInstall(true); });
    }
}

void Controller::promptInstall(bool force) {
    if (installing_ || (prompted_ && !force)) return;
    prompted_ = true;
    const bool yes = view_.ask(
        "检测到「Brivel 组网服务」还没有安装。\n\n服务负责在后台托管组网内核, 开机即联网、不依赖登录。\n"
        "现在安装并启动吗?(会弹出一次管理员授权)",
        /*noByDefault=*/false);
    if (yes) {
        installService();
    } else {
        showNotInstalled();
    }
}

// installing_ goes up before the message boxes and the elevation prompt, so polls that arrive from
// here on land in held_ instead of overwriting the install texts. Each early return has to clear
// it again; once the program has started, finishInstall does.
void Controller::installService() {
    installing_ = true;
    auto exe = sys_.findSvcExe();
    if (!exe) {
        installing_ = false;
        view_.tell("找不到 BrivelSvc.exe。\n请把服务端程序放到客户端同目录或 C:\\Program Files\\Brivel\\ 下。",
                   Notice::Error, "Brivel Client");
        return;
    }
    view_.apply(heroUpdate("正在安装组网服务…", colDotBusy, "已弹出管理员授权窗口, 请在 UAC 对话框点「是」"), {});
    auto started = sys_.runElevated(*exe, "--install");
    if (!started) {
        installing_ = false;
        view_.tell("安装失败: " + started.error().message, Notice::Error, "Brivel Client");
        view_.apply(heroUpdate(kHeroNotInstalled, colDotBusy), {});
        return;
    }
    // The wait runs on a thread of its own, so the window keeps painting the texts above; input
    // is off until the outcome is in.
    view_.setInputEnabled(false);
    // The closure's share keeps the program object alive until the wait ends. It may be null, when
    // the shell did not say which process it started.
    std::shared_ptr<ElevatedProgram> program = std::move(*started);
    tasks_.spawn([this, program](std::stop_token) {
        const InstallOutcome outcome = waitForInstall(program.get());
        post([this, outcome] { finishInstall(outcome); });
    });
}

Controller::InstallOutcome Controller::waitForInstall(ElevatedProgram* program) {
    TimeSource& time = *sys_.time;
    const auto deadline = time.now() + kInstallWait;
    bool programRunning = program != nullptr;
    while (time.now() < deadline) {
        // 700 ms between looks, cut short when the elevated program ends.
        if (programRunning) {
            if (auto code = program->waitExit(kInstallLook)) {
                programRunning = false;
                if (*code != 0) return {InstallOutcome::ProgramFailed, *code};
                continue;  // it did its part: the service is looked at at once
            }
        } else {
            (void)time.sleepFor(kInstallLook, std::stop_token{});  // no stop token: it always sleeps it out
        }
        // Any answer will do: what the status says is the poll's business.
        if (sys_.serviceInstalled() && ipcclient::Call(ipc::Method::Status, std::nullopt, ""))
            return {InstallOutcome::Ready, 0};
    }
    return {sys_.serviceInstalled() ? InstallOutcome::NotAnswering : InstallOutcome::NotRegistered, 0};
}

void Controller::finishInstall(const InstallOutcome& outcome) {
    view_.setInputEnabled(true);
    installing_ = false;
    // The polls held during the wait follow the outcome, in the order they came.
    ScopeExit applyHeld([this] {
        auto held = std::move(held_);
        held_.clear();
        for (const HeldPoll& p : held) showStatus(p.status, p.error, p.serviceInstalled);
    });
    auto show = [this](const char* hero, Color dot, const char* foot) { view_.apply(heroUpdate(hero, dot, foot), {}); };
    switch (outcome.kind) {
        case InstallOutcome::Ready:
            show("服务已就绪", colDotOk, "组网服务已安装并启动");
            loadConfig();
            return;
        case InstallOutcome::NotAnswering:
            show("服务已安装 · 等待启动", colDotBusy, "服务已安装, 但暂时连不上 IPC, 稍后自动重试");
            return;
        case InstallOutcome::ProgramFailed:
            sys_.diag(fmt::format("BrivelSvc.exe --install 退出码 {}", outcome.exitCode));
            view_.tell(fmt::format("安装失败: 服务程序退出码 {}", outcome.exitCode), Notice::Error, "Brivel Client");
            show(kHeroNotInstalled, colDotBusy, nullptr);
            return;
        case InstallOutcome::NotRegistered:
            view_.tell("服务安装没有完成。\n如果你在 UAC 对话框点了「否」, 可以稍后再试。", Notice::Warning,
                       "Brivel Client");
            show(kHeroNotInstalled, colDotBusy, nullptr);
            return;
    }
}

void Controller::uninstallService() {
    // Removing the service cuts the connection: only a deliberate "是" does it.
    const bool yes = view_.ask(
        "将停止并卸载本机的 Brivel 组网服务。\n\n已下载的文件不受影响;卸载后要重新安装才能入网。\n\n确定卸载?",
        /*noByDefault=*/true);
    if (!yes) return;
    auto exe = sys_.findSvcExe();
    if (!exe) {
        view_.tell(exe.error().message, Notice::Warning, "Brivel Client");
        return;
    }
    auto started = sys_.runElevated(*exe, "--uninstall");
    if (!started) {
        view_.tell("卸载失败: " + started.error().message, Notice::Error, "Brivel Client");
        return;
    }
    sys_.diag("已请求卸载服务: " + *exe);
    std::shared_ptr<ElevatedProgram> program = std::move(*started);
    if (!program) return;  // the shell did not say which process: the polls show the service gone
    view_.apply(heroUpdate("正在卸载组网服务…", colDotBusy), {});
    tasks_.spawn([this, program](std::stop_token stop) {
        std::optional<unsigned long> code;
        for (auto waited = std::chrono::seconds(0); !code && waited < kElevatedExitWait && !stop.stop_requested();
             waited += std::chrono::seconds(1))
            code = program->waitExit(std::chrono::seconds(1));
        post([this, code] { finishUninstall(code); });
    });
}

void Controller::finishUninstall(std::optional<unsigned long> exitCode) {
    if (exitCode && *exitCode != 0) {
        sys_.diag(fmt::format("BrivelSvc.exe --uninstall 退出码 {}", *exitCode));
        view_.tell(fmt::format("卸载失败: 服务程序退出码 {}", *exitCode), Notice::Error, "Brivel Client");
        return;
    }
    if (sys_.serviceInstalled()) return;  // not done (yet): the polls show what the service does
    // Confirmed, and the one truth from here on: the polls keep the hero at "not installed".
    view_.apply(heroUpdate(kHeroNotInstalled, colDotBusy, "组网服务已卸载"), {});
}

}  // namespace brivel::ui
