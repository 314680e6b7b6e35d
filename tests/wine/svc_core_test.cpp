// The service with the stand-in core and CLI under Wine: connect, supervision, polling, faults.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include "common/strings.h"
#include "ipc/codec.h"
#include "platform/fs.h"
#include "platform/win32_util.h"
#include "support/wait.h"
#include "support/harness.h"
#include "support/service_fixture.h"

namespace brivel::testing {
namespace {

const char* kConnect =
    R"({"controller":"203.0.113.5","port":11010,"network":"my office","secret":"s3cr3t-value","vip":"","protocol":"quic"})";

// Processes with this image name whose parent is the given process.
std::vector<DWORD> childrenNamed(DWORD parent, const std::wstring& image) {
    std::vector<DWORD> pids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W pe{};
    // Process32FirstW fails unless dwSize is filled in first, and the loop would then find no
    // children at all.
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe)) {
        if (pe.th32ParentProcessID == parent && _wcsicmp(pe.szExeFile, image.c_str()) == 0)
            pids.push_back(pe.th32ProcessID);
    }
    CloseHandle(snap);
    return pids;
}

// A zero timeout makes the wait a pure test: WAIT_TIMEOUT means the process still runs, a
// signalled handle that it has ended. A process that can't be opened counts as gone.
bool processAlive(DWORD pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return false;
    const bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}

class CoreTest : public RealServiceTest {
protected:
    std::string coreLog() { return Slurp(logPath("core.log")); }
};

TEST_F(CoreTest, ConnectRunsTheCoreAndStatusFollowsIt) {
    const std::string argvFile = inst.root.file("argv.json");
    inst.setKnobs("STANDIN_CORE_ARGV_FILE=" + argvFile + "\n");
    start();
    Json r = svc->call("connect", token, kConnect);
    ASSERT_TRUE(r["ok"]) << r.dump();
    EXPECT_EQ(status()["state"], "connecting");

    // The closing bracket is the last character of the argument array, so waiting for it keeps the
    // comparison from reading a half-written file.
    ASSERT_TRUE(WaitForText(argvFile, "]"));
    // The quic endpoint carries 11012 for the configured 11010, and the empty vip turns into
    // --dhcp. The stored udp config further down keeps its port 7000, and its vip gives -i
    // instead.
    EXPECT_EQ(Slurp(argvFile),
              R"(["--network-name","my office","--network-secret","s3cr3t-value","--dev-name","Brivel",)"
              R"("-p","quic://203.0.113.5:11012","--default-protocol","quic","--dhcp"])");

    ASSERT_TRUE(waitStatus([](const Json& s) { return s["state"] == "connected"; })) << status().dump();
    Json s = status();
    EXPECT_TRUE(s["core"]["running"]);
    EXPECT_NE(s["core"]["pid"], 0);
    EXPECT_EQ(s["core"]["version"], "2.1.0-standin");
    EXPECT_EQ(s["net"]["vip"].get<std::string>().rfind("10.126.0.", 0), 0u);
    EXPECT_EQ(s["net"]["tunnel"], "quic");
    EXPECT_EQ(s["net"]["peers"].size(), 5u);
    EXPECT_GE(s["dataAgeSec"], 0);
    EXPECT_LE(s["dataAgeSec"], 10);

    // Output is copied to the log while the core runs, so wait for the stderr line before taking
    // the one copy that the checks below search.
    ASSERT_TRUE(WaitForText(logPath("core.log"), "[err] warning"));
    const std::string log = coreLog();
    EXPECT_NE(log.find("启动 内核: --network-name my office --network-secret **** --dev-name Brivel "
                       "-p quic://203.0.113.5:11012 --default-protocol quic --dhcp"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[out] brivel-core stand-in 2.1.0 starting, network my office\n"), std::string::npos);
    EXPECT_NE(log.find("[out] connecting to quic://203.0.113.5:11012 (quic)\n"), std::string::npos);  // CR dropped
    EXPECT_EQ(log.find("s3cr3t-value"), std::string::npos);
    EXPECT_EQ(Slurp(logPath("svc.log")).find("s3cr3t-value"), std::string::npos);

    ASSERT_TRUE(svc->call("disconnect", token)["result"]["stopped"]);
    s = status();
    EXPECT_EQ(s["state"], "disconnected");
    EXPECT_FALSE(s["core"]["running"]);
    EXPECT_TRUE(childrenNamed(svc->pid(), L"brivel-core.exe").empty());
    EXPECT_TRUE(WaitForText(logPath("core.log"), "用户断开, 内核已停止"));
}

TEST_F(CoreTest, AKilledCoreComesBackAfterFiveSeconds) {
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnect)["ok"]);
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["core"]["running"] == true; }));
    const DWORD first = status()["core"]["pid"];
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, first);
    ASSERT_TRUE(h);
    TerminateProcess(h, 1);
    CloseHandle(h);
    ASSERT_TRUE(WaitForText(logPath("core.log"), "内核退出(exit status 1), 5s 后第 1 次重启"));
    // Running alone isn't enough: the status must show a pid other than the killed one. The 60
    // seconds leave room for the 5 second delay.
    ASSERT_TRUE(waitStatus([&](const Json& s) { return s["core"]["running"] == true && s["core"]["pid"] != first; },
                           std::chrono::seconds(60)));
    EXPECT_EQ(status()["core"]["restarts"], 1);
    EXPECT_NE(coreLog().find("守护重启(第 1 次) 内核: "), std::string::npos);
}

TEST_F(CoreTest, HangingCliIsKilledAfterEightSeconds) {
    inst.setKnobs("STANDIN_CLI_MODE=hang\n");
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnect)["ok"]);
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["lastError"] == "brivel-cli 超时(内核无响应)"; },
                           std::chrono::seconds(60)));
    // The core was started but no poll has delivered data, so the state stays at connecting and
    // the age at -1.
    EXPECT_EQ(status()["state"], "connecting");
    EXPECT_EQ(status()["dataAgeSec"], -1);
    // Only the poll that runs now may have a tool open: the timed-out ones are gone.
    EXPECT_LE(childrenNamed(svc->pid(), L"brivel-cli.exe").size(), 1u);
}

TEST_F(CoreTest, OverlongCoreLineDoesNotStopTheCopying) {
    // One line of 2 MiB (2097152 bytes). Text after it in the log shows the reader got past it; a
    // reader that stopped would let the output pipe fill and block the core.
    inst.setKnobs("STANDIN_CORE_LINE_BYTES=2097152\n");
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnect)["ok"]);
    ASSERT_TRUE(WaitForText(logPath("core.log"), "[out] after-long-line"));
    EXPECT_TRUE(status()["core"]["running"]);
    ASSERT_TRUE(WaitForText(logPath("core.log"), "[out] virtual ip"));
}

TEST_F(CoreTest, StoredSecretStartsTheCoreAtStartUp) {
    // The config must be on disk before start(), since this test never sends connect.
    ASSERT_TRUE(platform::CreateDirectories(inst.dataDir()));
    WriteFile(inst.file("config.json"),
              R"({"controller":"203.0.113.9","port":7000,"network":"n","secret":"stored","vip":"10.126.0.4","protocol":"udp"})");
    start();
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["state"] == "connected"; })) << status().dump();
    EXPECT_EQ(status()["net"]["vip"], "10.126.0.4");
    const std::string svcLog = Slurp(logPath("svc.log"));
    EXPECT_NE(svcLog.find("按已存配置启动内核(主控=203.0.113.9 网络=n 协议=udp)"), std::string::npos) << svcLog;
    EXPECT_NE(coreLog().find("-p udp://203.0.113.9:7000 --default-protocol udp -i 10.126.0.4"), std::string::npos);
}

TEST_F(CoreTest, KillingTheServiceTakesItsCoreAlong) {
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnect)["ok"]);
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["core"]["running"] == true; }));
    // Taken before the kill, as the service can't be asked for its status afterwards.
    const DWORD core = status()["core"]["pid"];
    svc->kill();
    EXPECT_TRUE(Eventually([&] { return !processAlive(core); }));
}

}  // namespace
}  // namespace brivel::testing
