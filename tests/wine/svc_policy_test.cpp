// An organisation's policy through the real service: values written with reg.exe (as Group
// Policy's client writes them) before the service starts and while it runs, on a key of each
// test's own below HKLM\Software\Policies\Brivel; and the diagnostics reports of a managed
// machine, made with every kind of secret in play.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/path_clean.h"
#include "common/strings.h"
#include "ipc/policy_values.h"
#include "support/harness.h"
#include "support/service_fixture.h"
#include "support/wait.h"
#include "ui/window.h"
#include "wine/client_app.h"

namespace brivel::testing {
namespace {

constexpr const char* kPolicySecret = "policy-secret-7Qe";

// Where the policy files made before the test run are (BRIVEL_TEST_POLICY_FILES).
std::string policyFile(const std::string& name) {
    const char* dir = std::getenv("BRIVEL_TEST_POLICY_FILES");
    return dir ? JoinPath({dir, name}) : name;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class PolicyTest : public RealServiceTest {
protected:
    const std::string key = std::string(ipc::kPolicyKey) + "\\" + UniqueName("Test");
    PolicyTest() { inst.extraEnv.push_back({ipc::kPolicyKeyEnv, key}); }
    ~PolicyTest() override {
        (void)reg({"delete", "HKLM\\" + key, "/f"});  // a test may have removed it already
    }

    static uint32_t reg(std::vector<std::string> args) {
        char sys[MAX_PATH];
        GetSystemDirectoryA(sys, MAX_PATH);
        return RunProgram(JoinPath({sys, "reg.exe"}), std::move(args)).code;
    }
    void setText(const std::string& name, const std::string& value) {
        ASSERT_EQ(reg({"add", "HKLM\\" + key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"}), 0u) << name;
    }
    void setNumber(const std::string& name, uint32_t value) {
        ASSERT_EQ(reg({"add", "HKLM\\" + key, "/v", name, "/t", "REG_DWORD", "/d", std::to_string(value), "/f"}), 0u)
            << name;
    }
    void remove(const std::string& name) { ASSERT_EQ(reg({"delete", "HKLM\\" + key, "/v", name, "/f"}), 0u) << name; }
    std::string svcLog() { return Slurp(logPath("svc.log")); }
    // Waits until the service log holds the line n times (the watch read the policy again).
    bool waitLog(const std::string& line, size_t n = 1) {
        return Eventually([&] { return count(svcLog(), line) >= n; }, std::chrono::seconds(60));
    }
};

TEST_F(PolicyTest, PoliciesSetBeforeTheStartWinShowInGetConfigAndLockTheirFields) {
    setText("Controller", "mesh.corp.example");
    setText("Network", "corp-net");
    setText("Secret", kPolicySecret);
    setText("ManagedBy", "Contoso IT");
    setNumber("AllowUserSettings", 0);
    start();
    // The core starts with the policy's configuration alone: nothing was stored.
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["core"]["running"] == true; })) << svcLog();
    Json cfg = svc->call("getConfig")["result"];
    EXPECT_EQ(cfg["controller"], "mesh.corp.example");
    EXPECT_EQ(cfg["network"], "corp-net");
    EXPECT_EQ(cfg["secret"], kMaskedSecret);
    EXPECT_EQ(cfg["managed"], Json::parse(R"(["controller","network","secret"])"));
    EXPECT_EQ(cfg["managedBy"], "Contoso IT");
    EXPECT_NE(svcLog().find("组织策略: 设置 controller, network, secret; 不允许更改; 由 \"Contoso IT\" 管理"),
              std::string::npos)
        << svcLog();

    // Locked: a changed controller is refused with the token too; the form as shown is taken.
    Json changed = cfg;
    changed["controller"] = "other.example";
    Json r = svc->call("setConfig", token, DumpJson(changed));
    EXPECT_EQ(r.value("error", ""), "EPERM");
    EXPECT_EQ(r.value("message", ""), "该设置由组织策略管理");
    EXPECT_EQ(svc->call("connect", token, DumpJson(changed)).value("message", ""), "该设置由组织策略管理");
    cfg["vip"] = "10.126.0.4";
    ASSERT_TRUE(svc->call("setConfig", token, DumpJson(cfg))["ok"]);
    // The policy's values stay out of config.json, its secret out of every file the service writes.
    const std::string file = Slurp(inst.file("config.json"));
    EXPECT_NE(file.find("\"vip\": \"10.126.0.4\""), std::string::npos) << file;
    EXPECT_EQ(file.find("mesh.corp.example"), std::string::npos) << file;
    for (const char* f : {"config.json", "logs\\svc.log", "logs\\core.log"})
        EXPECT_EQ(Slurp(inst.file(f)).find(kPolicySecret), std::string::npos) << f;
}

TEST_F(PolicyTest, AChangedControllerWhileRunningRestartsTheCoreOnce) {
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnectParams)["ok"]);
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["core"]["running"] == true; })) << status().dump();
    const int64_t pid = status()["core"]["pid"];
    // The key did not exist: the watch on its parent sees it made.
    setText("Controller", "mesh.corp.example");
    ASSERT_TRUE(waitLog("组织策略改变了连接设置, 按新配置重启内核(主控=mesh.corp.example")) << svcLog();
    ASSERT_TRUE(waitStatus([&](const Json& s) { return s["core"]["running"] == true && s["core"]["pid"] != pid; }));
    EXPECT_NE(Slurp(logPath("core.log")).find("mesh.corp.example"), std::string::npos);
    // A change of the key that is none of the configuration (Group Policy's marker for a policy
    // turned off; Wine tells of no rewrite of a value with the same data): read, no restart.
    const size_t quiet = count(svcLog(), "组织策略已重读, 无变化");
    setText("**del.VirtualIP", " ");
    ASSERT_TRUE(waitLog("组织策略已重读, 无变化", quiet + 1)) << svcLog();
    const int64_t restartedPid = status()["core"]["pid"];
    EXPECT_EQ(count(svcLog(), "组织策略改变了连接设置"), 1u) << svcLog();
    EXPECT_EQ(svc->call("getConfig")["result"]["managed"], Json::parse(R"(["controller"])"));
    // Lifting it goes back to the stored controller, again with one restart.
    ASSERT_EQ(reg({"delete", "HKLM\\" + key, "/f"}), 0u);
    ASSERT_TRUE(waitLog("组织策略改变了连接设置, 按新配置重启内核(主控=203.0.113.5")) << svcLog();
    ASSERT_TRUE(waitStatus([&](const Json& s) { return s["core"]["pid"] != restartedPid; }));
    EXPECT_EQ(svc->call("getConfig")["result"]["managed"], Json::array());
}

TEST_F(PolicyTest, AlwaysOnRefusesADisconnectWithTheTokenAndStartsAStoppedCore) {
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnectParams)["ok"]);
    ASSERT_TRUE(svc->call("disconnect", token)["ok"]);
    setNumber("AlwaysOn", 1);
    ASSERT_TRUE(waitLog("组织策略要求始终连接, 启动内核")) << svcLog();
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["core"]["running"] == true; }));
    EXPECT_EQ(svc->call("getConfig")["result"]["alwaysOn"], true);
    for (const std::string& t : {token, std::string()}) {
        Json r = svc->call("disconnect", t);
        EXPECT_EQ(r.value("error", ""), "EPERM");
    }
    EXPECT_EQ(svc->call("disconnect", token).value("message", ""), "该设置由组织策略管理");
    EXPECT_EQ(status()["core"]["running"], true);
    remove("AlwaysOn");
    ASSERT_TRUE(waitLog("组织策略已更新: 无")) << svcLog();
    EXPECT_TRUE(svc->call("disconnect", token)["ok"]);
}

TEST_F(PolicyTest, ASecretFileOthersMayReadIsRefusedAndOneForAdministratorsIsTaken) {
    setText("Controller", "mesh.corp.example");
    setText("Network", "corp-net");
    setText("SecretFile", policyFile("open.key"));
    start();
    ASSERT_TRUE(
        waitLog("组织策略的密钥文件不可用, 未采用: " + policyFile("open.key") + ": not for administrators only: "))
        << svcLog();
    // The secret is the policy's, and empty: the core is not started with the stored one or none.
    EXPECT_EQ(svc->call("getConfig")["result"]["managed"], Json::parse(R"(["controller","network","secret"])"));
    EXPECT_EQ(status()["core"]["running"], false);
    setText("SecretFile", policyFile("admin-only.key"));
    ASSERT_TRUE(waitLog("组织策略已更新")) << svcLog();
    ASSERT_TRUE(svc->call("connect", token)["ok"]) << svcLog();
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["core"]["running"] == true; }));
    for (const char* f : {"config.json", "logs\\svc.log", "logs\\core.log"})
        EXPECT_EQ(Slurp(inst.file(f)).find("file-secret-Zr4"), std::string::npos) << f;
}

// The window of a managed machine: the fields the policy sets read-only, their reader names with the
// note, who manages it in the status line, no disconnect while always on; a later change of the
// policy reaches the window at its next poll.
TEST_F(PolicyTest, TheWindowShowsWhatThePolicySetsAndFollowsItsChanges) {
    struct CleanClient {
        CleanClient() {
            ClearClientRegistry();
            RemoveServiceRegistration();
        }
        ~CleanClient() { ClearClientRegistry(); }
    } clean;
    setText("Controller", "mesh.corp.example");
    setText("Network", "corp-net");
    setText("Secret", kPolicySecret);
    setText("ManagedBy", "Contoso IT");
    setNumber("AlwaysOn", 1);
    start();
    ServiceKey registered(inst.svcExe());
    ClientApp app(inst);
    ASSERT_TRUE(app.mainWindow());
    ASSERT_TRUE(app.waitText(ui::kIdServer, [](const std::string& t) { return t == "mesh.corp.example:11010"; }))
        << app.text(ui::kIdServer);
    auto readOnly = [&](int id) { return (GetWindowLongPtrW(app.widget(id), GWL_STYLE) & ES_READONLY) != 0; };
    ASSERT_TRUE(app.waitText(ui::kIdFootManaged, [](const std::string& t) { return t == "由 Contoso IT 管理"; }))
        << app.text(ui::kIdFootManaged);
    EXPECT_EQ(app.text(ui::kIdNetwork), "corp-net");
    EXPECT_TRUE(readOnly(ui::kIdServer));
    EXPECT_TRUE(readOnly(ui::kIdNetwork));
    EXPECT_TRUE(readOnly(ui::kIdSecret));
    EXPECT_FALSE(readOnly(ui::kIdVip));
    EXPECT_EQ(app.accessibleName(ui::kIdServer), "主控地址 (组织策略)");
    EXPECT_EQ(app.accessibleName(ui::kIdSecret), "网络密钥 (组织策略)");
    EXPECT_EQ(app.accessibleName(ui::kIdVip), "本机虚拟IP");
    EXPECT_EQ(app.accessibleName(ui::kIdProto), "隧道协议");
    EXPECT_NE(app.state(ui::kIdProto) & tk::kStateEnabled, 0);
    EXPECT_FALSE(IsWindowVisible(app.widget(ui::kIdDisconnect)));
    EXPECT_TRUE(IsWindowVisible(app.widget(ui::kIdConnect)));

    // Lifted while the window runs: always-on and the network go, the protocol comes.
    remove("AlwaysOn");
    remove("Network");
    setText("Protocol", "quic");
    ASSERT_TRUE(Eventually([&] { return IsWindowVisible(app.widget(ui::kIdDisconnect)) != FALSE; }));
    ASSERT_TRUE(Eventually([&] { return !readOnly(ui::kIdNetwork) && app.text(ui::kIdProto).rfind("QUIC", 0) == 0; }))
        << app.text(ui::kIdProto);
    EXPECT_EQ(app.state(ui::kIdProto) & tk::kStateEnabled, 0);
    EXPECT_EQ(app.accessibleName(ui::kIdProto), "隧道协议 (组织策略)");
    EXPECT_EQ(app.accessibleName(ui::kIdNetwork), "网络名称");
    EXPECT_TRUE(readOnly(ui::kIdServer));
    app.trayCommand(ui::kTrayExit);
    EXPECT_EQ(app.waitExit(), 0u);
    EXPECT_EQ(app.log().find(kPolicySecret), std::string::npos);
}

// The reports of BrivelSvc --report and BrivelClient --op report, with a stored secret, a policy
// Secret, a SecretFile and the pipe's token all known: none of them is in either.
TEST_F(PolicyTest, ReportsHoldWhatSupportNeedsAndNoSecret) {
    start();
    const std::string storedSecret = "stored-secret-Kp2";
    Json params = *ParseJson(kConnectParams);
    params["secret"] = storedSecret;
    ASSERT_TRUE(svc->call("connect", token, DumpJson(params))["ok"]);
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["core"]["running"] == true; }));
    setText("Secret", kPolicySecret);
    setText("SecretFile", policyFile("admin-only.key"));
    setText("ManagedBy", "Contoso IT");
    ASSERT_TRUE(waitLog("组织策略改变了连接设置")) << svcLog();
    const std::string fileSecret = "file-secret-Zr4";

    const std::string svcReport = inst.root.file("svc-report.txt");
    RunResult made = RunProgram(inst.svcExe(), {"--report", svcReport}, inst.env());
    ASSERT_EQ(made.code, 0u) << made.out << made.err;
    const std::string clientReport = inst.root.file("client-report.txt");
    made = RunProgram(JoinPath({BinDir(), "BrivelClient.exe"}), {"--op", "report", "--out", clientReport}, inst.env());
    ASSERT_EQ(made.code, 0u) << made.out << made.err;

    for (const std::string& path : {svcReport, clientReport}) {
        SCOPED_TRACE(path);
        const std::string text = Slurp(path);
        ASSERT_FALSE(text.empty());
        for (const std::string& secret : {storedSecret, std::string(kPolicySecret), fileSecret, token})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
        for (const char* part : {"Brivel 诊断信息", "== 程序版本 ==", "BrivelSvc", "== 系统 ==", "== 服务注册 ==",
                                 "== 服务状态 ==", "== 节点 ==", "== 配置 ==", "组织策略管理的字段: secret",
                                 "管理者: Contoso IT", "== svc.log (最后 300 行) ==", "IPC connect",
                                 "== core.log (最后 300 行) ==", "--network-secret ****", "ipc.token"})
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_NE(Slurp(svcReport).find("SecretFile = " + Quote(policyFile("admin-only.key"))), std::string::npos);
    EXPECT_NE(Slurp(svcReport).find("Secret = **** (已设置, 不显示)"), std::string::npos);
    EXPECT_NE(Slurp(clientReport).find("== client.log (最后 300 行) =="), std::string::npos);
    if (const char* keep = std::getenv("BRIVEL_KEEP_REPORTS")) {
        WriteFile(JoinPath({keep, "svc-report.txt"}), Slurp(svcReport));
        WriteFile(JoinPath({keep, "client-report.txt"}), Slurp(clientReport));
    }
}

// Run as SYSTEM where another account says: an existing file is never written over, and a path
// through a link is refused; both exit 2.
TEST_F(PolicyTest, ServiceReportMakesANewFileOnlyAndFollowsNoLink) {
    const std::string existing = inst.root.file("existing.txt");
    WriteFile(existing, "kept");
    RunResult r = RunProgram(inst.svcExe(), {"--report", existing}, inst.env());
    EXPECT_EQ(r.code, 2u) << r.out << r.err;
    EXPECT_EQ(Slurp(existing), "kept");
    r = RunProgram(inst.svcExe(), {"--report", JoinPath({policyFile("linked"), "report.txt"})}, inst.env());
    EXPECT_EQ(r.code, 2u) << r.out << r.err;
    EXPECT_NE(r.err.find("a link"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(JoinPath({policyFile("real"), "report.txt"})));
    // The client's report says so too when it cannot write.
    r = RunProgram(JoinPath({BinDir(), "BrivelClient.exe"}),
                   {"--op", "report", "--out", JoinPath({inst.root.file("no-such-folder"), "r.txt"})}, inst.env());
    EXPECT_EQ(r.code, 2u);
}

}  // namespace
}  // namespace brivel::testing
