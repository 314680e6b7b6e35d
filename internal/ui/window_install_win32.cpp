// The main window's install flow: the first-run check, the elevated install and its wait, uninstall.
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

// Finds out whether the service is installed, offers to install it, and follows the elevated
// installer to its end. firstRunCheck leads to promptInstall, which leads to installService; a
// detached thread then runs waitForInstall and posts the outcome to finishInstall. The installing
// flag spans all of that: it blocks a second prompt and makes status answers collect in
// heldStatus_, and each way out has to clear it. Uninstalling is a single elevated start that is
// not waited for.
void Window::showNotInstalled() {
    hero->setState(kHeroNotInstalled, colDotBusy);
    footLeft->setText(kFootNotInstalled);
}

// Blocks its caller for 700 ms, so it belongs on a background thread; the work on the window is
// posted.
void Window::firstRunCheck() {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (serviceInstalled()) return;
    try {
        // A start at log-on only shows the state, without putting a question in front of the user.
        if (startupOnly) {
            tk::App::Get().post([this] { showNotInstalled(); });
        } else {
            tk::App::Get().post([this] { promptInstall(true); });
        }
    } catch (...) {
    }
}

void Window::promptInstall(bool force) {
    // force overrides an earlier prompt but not a running install: with prompted set,
    // promptInstall(false) returns at once and promptInstall(true) asks again.
    if (installing || (prompted && !force)) return;
    prompted = true;
    const int answer = message(
        "检测到「Brivel 组网服务」还没有安装。\n\n服务负责在后台托管组网内核, 开机即联网、不依赖登录。\n"
        "现在安装并启动吗?(会弹出一次管理员授权)",
        tk::BoxStyle::Question);
    if (answer == IDYES) {
        installService();
    } else {
        showNotInstalled();
    }
}

void Window::installService() {
    // Set before the elevation prompt, so that status answers do not overwrite the install texts.
    // The failure returns below clear it themselves; after a successful start, finishInstall does.
    installing = true;
    auto exe = findSvcExe();
    if (!exe) {
        installing = false;
        message("找不到 BrivelSvc.exe。\n请把服务端程序放到客户端同目录或 C:\\Program Files\\Brivel\\ 下。",
                tk::BoxStyle::Error);
        return;
    }
    hero->setState("正在安装组网服务…", colDotBusy);
    footLeft->setText("已弹出管理员授权窗口, 请在 UAC 对话框点「是」");
    auto process = ui::runElevated(*exe, "--install", win->hwnd());
    if (!process) {
        installing = false;
        message("安装失败: " + process.error().message, tk::BoxStyle::Error);
        hero->setState(kHeroNotInstalled, colDotBusy);
        return;
    }
    // The wait runs on a thread of its own, so the window keeps painting the texts above; input
    // is off until the outcome is in.
    EnableWindow(win->hwnd(), FALSE);
    // The thread shares ownership of the handle, which therefore stays open for the wait although
    // this method has long returned.
    auto handle = std::make_shared<win32::UniqueHandle>(std::move(*process));
    // Starting a thread can throw. The window is disabled by then, so the handler must enable it
    // again or it would stay dead to input.
    try {
        std::thread([this, handle] {
            InstallOutcome outcome = waitForInstall(handle->get());
            tk::App::Get().post([this, outcome] { finishInstall(outcome); });
        }).detach();
    } catch (...) {
        EnableWindow(win->hwnd(), TRUE);
        installing = false;
        message("安装失败: 无法等待服务启动", tk::BoxStyle::Error);
        hero->setState(kHeroNotInstalled, colDotBusy);
    }
}

// Looks for up to 45 seconds for a service that is both installed and answering. That can succeed
// while the installer is still running, so Ready does not depend on its exit code.
Window::InstallOutcome Window::waitForInstall(HANDLE process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    // Without a process handle there is nothing to wait on, and the loop only sleeps and looks.
    bool programRunning = process != nullptr;
    while (std::chrono::steady_clock::now() < deadline) {
        // 700 ms between looks, cut short when the elevated program ends.
        if (programRunning && WaitForSingleObject(process, 700) == WAIT_OBJECT_0) {
            programRunning = false;
            DWORD code = 0;
            // A non-zero exit code ends the wait at once instead of letting the 45 seconds run
            // out.
            if (GetExitCodeProcess(process, &code) && code != 0) return {InstallOutcome::ProgramFailed, code};
            continue;  // it did its part: the service is looked at at once
        }
        if (!programRunning) std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // Any answer will do: what the status says is the poll's business.
        if (serviceInstalled() && ipcclient::Call(ipc::Method::Status, std::nullopt, ""))
            return {InstallOutcome::Ready, 0};
    }
    // Time is up: a registered service is only slow to answer, while an unregistered one means the
    // install did not complete, for instance because it was declined.
    return {serviceInstalled() ? InstallOutcome::NotAnswering : InstallOutcome::NotRegistered, 0};
}

void Window::finishInstall(const InstallOutcome& outcome) {
    // Input comes back before anything else, so the message boxes below have an enabled owner.
    EnableWindow(win->hwnd(), TRUE);
    installing = false;
    // The polls held during the wait follow the outcome, in the order they came.
    struct ApplyHeld {
        Window& w;
        // Runs on every return of the switch, after the outcome's own texts and message box, so
        // the held answers have the last word on the display.
        ~ApplyHeld() {
            auto held = std::move(w.heldStatus_);
            // A moved-from vector has no guaranteed content, so it is emptied explicitly before
            // the next install uses it.
            w.heldStatus_.clear();
            for (const auto& [st, err] : held) w.applyStatus(st, err);
        }
    } applyHeld{*this};
    switch (outcome.kind) {
        case InstallOutcome::Ready:
            hero->setState("服务已就绪", colDotOk);
            footLeft->setText("组网服务已安装并启动");
            // Only here has the service been seen answering, so only here are its settings read.
            loadConfig();
            return;
        case InstallOutcome::NotAnswering:
            hero->setState("服务已安装 · 等待启动", colDotBusy);
            footLeft->setText("服务已安装, 但暂时连不上 IPC, 稍后自动重试");
            return;
        case InstallOutcome::ProgramFailed:
            writeDiag(fmt::format("BrivelSvc.exe --install 退出码 {}", outcome.exitCode));
            message(fmt::format("安装失败: 服务程序退出码 {}", outcome.exitCode), tk::BoxStyle::Error);
            hero->setState(kHeroNotInstalled, colDotBusy);
            return;
        case InstallOutcome::NotRegistered:
            message("服务安装没有完成。\n如果你在 UAC 对话框点了「否」, 可以稍后再试。", tk::BoxStyle::Warning);
            hero->setState(kHeroNotInstalled, colDotBusy);
            return;
    }
}

void Window::onUninstallService() {
    const int answer =
        message("将停止并卸载本机的 Brivel 组网服务。\n\n已下载的文件不受影响;卸载后要重新安装才能入网。\n\n确定卸载?",
                tk::BoxStyle::Question);
    if (answer != IDYES) return;
    auto exe = findSvcExe();
    if (!exe) {
        message(exe.error().message, tk::BoxStyle::Warning);
        return;
    }
    // Success means the uninstaller was started, not that it has finished, which is why the log
    // line speaks of a request.
    if (auto r = ui::runElevated(*exe, "--uninstall", win->hwnd()); !r) {
        message("卸载失败: " + r.error().message, tk::BoxStyle::Error);
        return;
    }
    writeDiag("已请求卸载服务: " + *exe);
}

}  // namespace brivel::ui
