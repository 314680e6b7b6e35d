// A user's day with the window, the installed service and the stand-in core, in a prefix of its own
// (tests/wine/day_test.sh): what the window says at each step, read as a screen reader reads it.
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <filesystem>

#include "common/path_clean.h"
#include "common/strings.h"
#include "ipc/contract.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "support/harness.h"
#include "support/wait.h"
#include "tk/widgets.h"
#include "ui/window.h"
#include "wine/client_app.h"

namespace brivel::testing {
namespace {

using namespace brivel::ui;
using win32::Widen;

bool startsWith(const std::string& s, const std::string& p) {
    return s.rfind(p, 0) == 0;
}

std::string sharedDataDir() {
    return JoinPath({platform::KnownFolderPath(platform::KnownFolder::ProgramData), "Brivel"});
}

// The installed service as the service manager runs it.
class InstalledService {
public:
    InstalledService() {
        scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        svc_ = scm_ ? OpenServiceW(scm_, L"BrivelSvc", SERVICE_ALL_ACCESS) : nullptr;
    }
    ~InstalledService() {
        if (svc_) CloseServiceHandle(svc_);
        if (scm_) CloseServiceHandle(scm_);
    }
    bool registered() const { return svc_ != nullptr; }
    void close() {
        if (svc_) CloseServiceHandle(svc_);
        svc_ = nullptr;
    }
    SC_HANDLE handle() const { return svc_; }
    SERVICE_STATUS_PROCESS status() const {
        SERVICE_STATUS_PROCESS st{};
        DWORD need = 0;
        QueryServiceStatusEx(svc_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &need);
        return st;
    }
    bool start() { return StartServiceW(svc_, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING; }
    bool stop() {
        SERVICE_STATUS st{};
        ControlService(svc_, SERVICE_CONTROL_STOP, &st);
        return Eventually([&] { return status().dwCurrentState == SERVICE_STOPPED; }, std::chrono::seconds(60));
    }
    bool answers() {
        auto c = PipeClient::Connect(ipc::kPipeName, std::chrono::seconds(5));
        return c && c->call("ping")["ok"] == true;
    }

private:
    SC_HANDLE scm_ = nullptr;
    SC_HANDLE svc_ = nullptr;
};

// Suspends or resumes every thread of a process: a service that stalls.
bool suspend(DWORD pid, bool on) {
    using Fn = LONG(NTAPI*)(HANDLE);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, on ? "NtSuspendProcess" : "NtResumeProcess")));
    HANDLE p = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, pid);
    if (!fn || !p) return false;
    const bool ok = fn(p) >= 0;
    CloseHandle(p);
    return ok;
}

std::string coreArgs(const Installation& inst) {
    return Slurp(JoinPath({inst.installDir, "core-argv.json"}));
}

class ClientDay : public ::testing::Test {
protected:
    Installation inst;
    // The window talks to the installed service: the service manager gives that one no variables of
    // ours, so the window goes without them too (this prefix is not marked for testing anyway).
    ClientStart asUser{.env = {{"BRIVEL_PIPE_NAME", ""}, {"BRIVEL_DATA_ROOT", ""}}};

    void SetUp() override {
        ClearClientRegistry();
        RemoveServiceRegistration();
        std::error_code ec;
        const std::string data = sharedDataDir();
        std::filesystem::remove_all(std::filesystem::path(std::u8string(data.begin(), data.end())), ec);
        inst.setKnobs("STANDIN_CORE_ARGV_FILE=" + JoinPath({inst.installDir, "core-argv.json"}) + "\n");
    }
    void TearDown() override {
        RunProgram(inst.svcExe(), {"--uninstall"});
        ClearClientRegistry();
    }
    std::string token() { return TrimSpaceCopy(Slurp(JoinPath({sharedDataDir(), "ipc.token"}))); }
    Json call(const std::string& method, const std::string& params = "") {
        auto c = PipeClient::Connect(ipc::kPipeName, std::chrono::seconds(30));
        return c ? c->call(method, token(), params) : Json();
    }
};

TEST_F(ClientDay, FromLogOnToUninstall) {
    // The evening before: installed, configured, the machine shut down.
    RunResult r = RunProgram(inst.svcExe(), {"--install"});
    ASSERT_EQ(r.code, 0u) << r.out << r.err;
    InstalledService service;
    ASSERT_TRUE(service.registered());
    ASSERT_TRUE(Eventually([&] { return service.answers(); }, std::chrono::seconds(60)));
    ASSERT_EQ(call("setConfig", R"({"controller":"203.0.113.5","port":11010,"network":"day-net",)"
                                R"("secret":"day-secret-1","vip":"","protocol":"udp"})")["ok"],
              true);
    ASSERT_TRUE(service.stop());

    // Log-on: the window starts into the tray before the service answers.
    auto app = std::make_unique<ClientApp>(inst, std::vector<std::string>{"--startup"}, asUser);
    ASSERT_TRUE(app->mainWindow());
    ASSERT_TRUE(app->waitText(kIdHero, [](const std::string& t) { return startsWith(t, "未连接 · 服务未运行"); }))
        << app->text(kIdHero);
    EXPECT_TRUE(startsWith(app->text(kIdRefresh), "连不上 BrivelSvc · 自 ")) << app->text(kIdRefresh);
    EXPECT_EQ(app->text(kIdServer), "");
    app->setText(kIdVip, "10.126.0.42");  // typed while the form is still empty

    // The service starts: the stored settings arrive within a poll, around what was typed.
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(app->waitText(kIdServer, [](const std::string& t) { return t == "203.0.113.5:11010"; }))
        << app->text(kIdServer);
    EXPECT_EQ(app->text(kIdNetwork), "day-net");
    EXPECT_EQ(app->text(kIdVip), "10.126.0.42") << "what the user typed stays";
    ASSERT_TRUE(app->waitText(kIdHero, [](const std::string& t) { return startsWith(t, "已连接 · 5 个节点"); }))
        << app->text(kIdHero);
    // The typed address is not what the connection runs with: the button offers to apply it.
    EXPECT_EQ(app->text(kIdConnect), "应用并重连");
    EXPECT_NE(app->state(kIdConnect) & tk::kStateEnabled, 0);
    app->setText(kIdVip, "");
    ASSERT_TRUE(app->waitText(kIdConnect, [](const std::string& t) { return t == "已连接"; })) << app->text(kIdConnect);
    EXPECT_EQ(app->state(kIdConnect) & tk::kStateEnabled, 0);

    // Close and reopen: the next run gets the secret masked and connects with the stored one.
    app->trayCommand(kTrayExit);
    EXPECT_EQ(app->waitExit(), 0u);
    app = std::make_unique<ClientApp>(inst, std::vector<std::string>{}, asUser);
    ASSERT_TRUE(app->waitText(kIdServer, [](const std::string& t) { return t == "203.0.113.5:11010"; }));
    ASSERT_TRUE(app->waitText(kIdHero, [](const std::string& t) { return startsWith(t, "已连接"); }));
    app->click(kIdDisconnect);
    ASSERT_TRUE(app->waitText(kIdHero, [](const std::string& t) { return startsWith(t, "未连接"); }))
        << app->text(kIdHero);
    // Disconnected and idle: no lag is counted for a core that does not run.
    ASSERT_TRUE(app->waitText(kIdRefresh, [](const std::string& t) { return startsWith(t, "上次刷新 "); }))
        << app->text(kIdRefresh);
    std::filesystem::remove(std::filesystem::path(Widen(JoinPath({inst.installDir, "core-argv.json"}))));
    app->click(kIdConnect);  // the secret field as it came: the mask
    ASSERT_TRUE(app->waitText(kIdHero, [](const std::string& t) { return startsWith(t, "已连接 · 5 个节点"); }))
        << app->text(kIdHero);
    ASSERT_TRUE(Eventually([&] { return !coreArgs(inst).empty(); }));
    EXPECT_NE(coreArgs(inst).find(R"("--network-secret","day-secret-1")"), std::string::npos) << coreArgs(inst);

    // Edit and apply: the connect button reconnects with the form.
    app->setText(kIdNetwork, "day-net-2");
    ASSERT_TRUE(app->waitText(kIdConnect, [](const std::string& t) { return t == "应用并重连"; }));
    std::filesystem::remove(std::filesystem::path(Widen(JoinPath({inst.installDir, "core-argv.json"}))));
    app->click(kIdConnect);
    ASSERT_TRUE(Eventually([&] { return coreArgs(inst).find(R"("--network-name","day-net-2")") != std::string::npos; }))
        << coreArgs(inst);
    ASSERT_TRUE(app->waitText(kIdConnect, [](const std::string& t) { return t == "已连接"; })) << app->text(kIdConnect);

    // A typo: refused with the reason, nothing stored, the running core left as it runs.
    const std::string storedBefore = Slurp(JoinPath({sharedDataDir(), "config.json"}));
    const auto corePid = call("status")["result"]["core"]["pid"];
    app->setText(kIdServer, "203.0.113.5:99999");
    ASSERT_TRUE(app->waitText(kIdConnect, [](const std::string& t) { return t == "应用并重连"; }));
    app->click(kIdConnect);
    HWND box = app->dialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(app->dialogText(box), "连接失败: 端口不合法");
    app->answer(box, IDOK);
    EXPECT_EQ(Slurp(JoinPath({sharedDataDir(), "config.json"})), storedBefore);
    EXPECT_EQ(call("status")["result"]["core"]["pid"], corePid);
    app->setText(kIdServer, "203.0.113.5:11010");

    // The core crash-loops: the status line says how often, and why. (Disconnected, the hero keeps the
    // last refusal until the next start that works.)
    inst.setKnobs("STANDIN_CORE_EXIT_AFTER_MS=300\n");
    ASSERT_TRUE(app->waitText(
        kIdDisconnect, [&](const std::string&) { return (app->state(kIdDisconnect) & tk::kStateEnabled) != 0; }));
    app->click(kIdDisconnect);
    ASSERT_TRUE(app->waitText(kIdHero, [](const std::string& t) { return startsWith(t, "错误: 端口不合法"); }))
        << app->text(kIdHero);
    app->click(kIdConnect);
    ASSERT_TRUE(app->waitText(
        kIdFootLeft, [](const std::string& t) { return startsWith(t, "内核已自动重启 "); }, std::chrono::seconds(90)))
        << app->text(kIdFootLeft);
    EXPECT_NE(app->text(kIdFootLeft).find(" · 原因: "), std::string::npos) << app->text(kIdFootLeft);
    inst.setKnobs("");
    app->click(kIdDisconnect);
    ASSERT_TRUE(app->waitText(kIdHero, [](const std::string& t) {
        return startsWith(t, "未连接") || startsWith(t, "错误: ");
    })) << app->text(kIdHero);

    // The service stalls: a press is answered at once, in Chinese, and the next polls say what happened.
    const DWORD servicePid = service.status().dwProcessId;
    ASSERT_TRUE(suspend(servicePid, true));
    app->click(kIdConnect);
    ASSERT_TRUE(app->waitText(
        kIdConnect, [](const std::string& t) { return t == "连接中…"; }, std::chrono::seconds(5)))
        << app->text(kIdConnect);
    EXPECT_EQ(app->state(kIdDisconnect) & tk::kStateEnabled, 0);
    ASSERT_TRUE(app->waitText(
        kIdFootLeft, [](const std::string& t) { return startsWith(t, "等待服务响应超时"); }, std::chrono::seconds(30)))
        << app->text(kIdFootLeft);
    for (int id : {kIdRefresh, kIdFootLeft, kIdHero})
        EXPECT_EQ(app->text(id).find("timeout"), std::string::npos) << app->text(id);
    ASSERT_TRUE(suspend(servicePid, false));
    ASSERT_TRUE(app->waitText(kIdHero, [](const std::string& t) { return startsWith(t, "已连接"); }))
        << "the request took effect once the service resumed: " << app->text(kIdHero);

    // The service is killed: the window says so and since when, the table keeps its last rows.
    ASSERT_EQ(service.status().dwProcessId, servicePid);
    HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, servicePid);
    ASSERT_TRUE(p);
    TerminateProcess(p, 1);
    CloseHandle(p);
    ASSERT_TRUE(app->waitText(kIdHero, [](const std::string& t) { return startsWith(t, "未连接 · 服务未运行"); }))
        << app->text(kIdHero);
    EXPECT_TRUE(startsWith(app->text(kIdRefresh), "连不上 BrivelSvc · 自 ")) << app->text(kIdRefresh);
    const std::string rows = app->text(kIdTable);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 5) << rows;
    // ...and comes back. (Windows' manager restarts it by the failure actions; Wine's does not, and
    // still shows it running, but starts it again when asked.)
    const DWORD killedPid = servicePid;
    ASSERT_TRUE(Eventually([&] {
        (void)StartServiceW(service.handle(), 0, nullptr);
        const SERVICE_STATUS_PROCESS st = service.status();
        return st.dwCurrentState == SERVICE_RUNNING && st.dwProcessId != 0 && st.dwProcessId != killedPid;
    })) << service.status().dwCurrentState;
    ASSERT_TRUE(app->waitText(kIdHero, [](const std::string& t) { return startsWith(t, "已连接"); }))
        << app->text(kIdHero);
    EXPECT_TRUE(startsWith(app->text(kIdRefresh), "上次刷新 ")) << app->text(kIdRefresh);

    // Uninstall from the tray: confirmed, and the window says the one thing that is so. (The test lets
    // go of the service first: a service marked for deletion goes once nobody holds it open.)
    service.close();
    app->trayCommand(kTrayUninstall);
    box = app->dialog();
    ASSERT_TRUE(box);
    EXPECT_TRUE(startsWith(app->dialogText(box), "将停止并卸载本机的 Brivel 组网服务。")) << app->dialogText(box);
    app->answer(box, IDYES);
    const bool confirmed = app->waitText(
        kIdFootLeft, [](const std::string& t) { return t == "组网服务已卸载"; }, std::chrono::seconds(90));
    if (!confirmed) {
        HWND told = app->dialog(std::chrono::seconds(1));
        FAIL() << app->text(kIdFootLeft) << " / " << app->text(kIdHero)
               << " / box: " << (told ? app->dialogText(told) : std::string("none")) << "\n"
               << app->log();
    }
    EXPECT_TRUE(startsWith(app->text(kIdHero), kHeroNotInstalled)) << app->text(kIdHero);
    ASSERT_TRUE(Eventually([&] { return app->text(kIdRefresh).find("连不上 BrivelSvc") == 0; }));
    EXPECT_TRUE(startsWith(app->text(kIdHero), kHeroNotInstalled)) << "the polls say the same";
    app->trayCommand(kTrayExit);
    EXPECT_EQ(app->waitExit(), 0u);
}

}  // namespace
}  // namespace brivel::testing
