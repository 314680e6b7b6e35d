// The service with the stand-in core and CLI under Wine: connect, supervision, polling, faults.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <stop_token>
#include <thread>

#include "common/path_clean.h"
#include "common/strings.h"
#include "ipc/codec.h"
#include "platform/fs.h"
#include "platform/win32_util.h"
#include "support/harness.h"
#include "support/service_fixture.h"
#include "support/wait.h"
#include "svc/core_manager.h"
#include "svc/poller.h"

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
    ASSERT_TRUE(platform::CreateDirectories(inst.dataDir()));
    WriteFile(
        inst.file("config.json"),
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

// Threads of this process, as the system lists them.
size_t ownThreads() {
    size_t n = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    }
    CloseHandle(snap);
    return n;
}

// Under Wine each thread is resident at about a megabyte of stack: the core's supervision and the
// polls run on as few as they can. The manager and the poller here run in the test's own process,
// with the stand-ins, so its threads can be counted.
class ThreadCountTest : public ::testing::Test {
protected:
    Installation inst;
    svc::Logger log{JoinPath({inst.root.path(), "core.log"}), svc::kLogMaxSize, svc::kLogKeep};
    std::string exe(const char* name) const { return JoinPath({inst.installDir, std::string(name) + ".exe"}); }
    std::string coreLog() { return Slurp(JoinPath({inst.root.path(), "core.log"})); }
};

// A running core costs one thread: its output (both streams) and its exit are watched in one wait.
TEST_F(ThreadCountTest, ARunningCoreIsFollowedByOneThread) {
    svc::CoreManager core(log, platform::SystemLauncher(), RealTime(),
                          svc::CoreLocation{[&] { return exe("brivel-core"); }, [&] { return inst.installDir; }});
    const size_t before = ownThreads();
    ipc::Config cfg{"203.0.113.5", 11010, "threads", "s3cr3t-value", "", "udp"};
    ASSERT_TRUE(core.Start(cfg));
    ASSERT_TRUE(Eventually([&] { return coreLog().find("[err] warning") != std::string::npos; })) << coreLog();
    ASSERT_TRUE(Eventually([&] { return coreLog().find("[out] virtual ip") != std::string::npos; })) << coreLog();
    EXPECT_EQ(ownThreads(), before + 1);
    // The stop ends the core, and with it the thread that followed it.
    core.Stop();
    core.Shutdown();
    EXPECT_EQ(ownThreads(), before);
    EXPECT_NE(coreLog().find("用户断开, 内核已停止"), std::string::npos);
}

// A poll reads the tool and waits for it on the poll's own thread, and a stop ends it at once.
TEST_F(ThreadCountTest, APollRunsOnItsOwnThreadAloneAndEndsAtAStop) {
    inst.setKnobs("STANDIN_CLI_MODE=hang\n");
    svc::CoreManager core(log, platform::SystemLauncher(), RealTime(),
                          svc::CoreLocation{[&] { return exe("brivel-core"); }, [&] { return inst.installDir; }});
    svc::Poller poller(core, log, platform::SystemLauncher(), RealTime(), [&] { return exe("brivel-cli"); });
    const size_t before = ownThreads();
    std::stop_source stop;
    Result<std::string> got = std::string();
    std::thread poll([&] { got = poller.runCLI(stop.get_token()); });
    ASSERT_TRUE(Eventually([&] { return !childrenNamed(GetCurrentProcessId(), L"brivel-cli.exe").empty(); }));
    const auto cli = childrenNamed(GetCurrentProcessId(), L"brivel-cli.exe");
    EXPECT_EQ(ownThreads(), before + 1);  // the poll's thread, nothing more
    stop.request_stop();
    poll.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "brivel-cli 超时(内核无响应)");
    for (DWORD pid : cli) EXPECT_TRUE(Eventually([&] { return !processAlive(pid); })) << pid;
    EXPECT_EQ(ownThreads(), before);
}

// The poller polls on its ticker's own thread: one thread for it whether it waits or polls (a poll
// of its own thread would leave, under Wine, a megabyte of stack behind every 3 seconds), and none
// once it has stopped.
TEST_F(ThreadCountTest, APollerPollsOnItsOneThread) {
    inst.setKnobs("STANDIN_CLI_MODE=hang\n");
    svc::CoreManager core(log, platform::SystemLauncher(), RealTime(),
                          svc::CoreLocation{[&] { return exe("brivel-core"); }, [&] { return inst.installDir; }});
    ipc::Config cfg{"203.0.113.5", 11010, "threads", "s3cr3t-value", "", "udp"};
    ASSERT_TRUE(core.Start(cfg));  // a poll runs the tool only while the core runs
    ASSERT_TRUE(Eventually([&] { return coreLog().find("[out] virtual ip") != std::string::npos; })) << coreLog();
    const size_t before = ownThreads();
    {
        svc::Poller poller(core, log, platform::SystemLauncher(), RealTime(), [&] { return exe("brivel-cli"); });
        poller.Start();
        ASSERT_TRUE(Eventually([&] { return !childrenNamed(GetCurrentProcessId(), L"brivel-cli.exe").empty(); }));
        EXPECT_TRUE(poller.pollInProgress());
        EXPECT_EQ(ownThreads(), before + 1);
        poller.Stop();
        EXPECT_EQ(ownThreads(), before);
    }
    core.Stop();
    core.Shutdown();
}

// Another program (an administrator's Get-Content -Wait, a log viewer) holds a log open for
// reading and writing without letting it be deleted, while the service writes well past the size
// limit: the log is rotated all the same (copied aside and emptied in place), no old file goes
// missing, the sizes stay bounded and the service goes on answering.
class HeldLogTest : public CoreTest {
protected:
    void rotateWhileHeld(const std::string& name, int64_t prefill, const std::function<void()>& writePastTheLimit) {
        const std::string path = logPath(name);
        ASSERT_TRUE(platform::CreateDirectories(DirName(path)));
        WriteFile(path, std::string(static_cast<size_t>(prefill - 1), 'p') + "\n");
        for (int i = 1; i <= 3; ++i) WriteFile(path + "." + std::to_string(i), "old " + std::to_string(i) + "\n");
        HANDLE holder = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        // The hold is real: the name cannot be moved while it lasts.
        EXPECT_FALSE(MoveFileExW(win32::Widen(path).c_str(), win32::Widen(path + ".x").c_str(), 0));
        start();
        ASSERT_TRUE(svc->call("connect", token, kConnect)["ok"]);
        writePastTheLimit();
        // Connect and disconnect while the hold lasts: each is answered (the bench times them).
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(svc->call("connect", token, kConnect)["ok"]);
            ASSERT_TRUE(svc->call("disconnect", token)["ok"]);
        }
        svc->kill();
        CloseHandle(holder);

        const uint64_t bound = 5 * 1024 * 1024 + (1 << 20);  // the limit and the line that crosses it
        EXPECT_LE(platform::Stat(path)->size, bound);
        for (int i = 1; i <= 3; ++i) {
            auto old = platform::Stat(path + "." + std::to_string(i));
            ASSERT_TRUE(old) << "old file " << i << " is missing";
            EXPECT_LE(old->size, bound) << i;
        }
        EXPECT_TRUE(platform::ListMatching(DirName(path), "*.rotating-*").empty());
    }
    bool logsHold(const std::string& name, const std::string& text) {
        for (const char* suffix : {"", ".1", ".2", ".3"})
            if (Slurp(logPath(name) + suffix).find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(HeldLogTest, TheCoreLogIsRotatedWhileAnotherProgramHoldsIt) {
    inst.setKnobs("STANDIN_CORE_FLOOD_BYTES=" + std::to_string(10 << 20) + "\n");
    rotateWhileHeld("core.log", 5 * 1024 * 1024 - 64 * 1024, [&] {
        // The core's 10 MiB go past the limit twice over; with a rotation that waits for the hold
        // to end, each line after the limit would wait and the flood would never be through.
        ASSERT_TRUE(Eventually([&] { return logsHold("core.log", "[out] flood-done"); }, std::chrono::seconds(240)));
    });
}

TEST_F(HeldLogTest, TheServiceLogIsRotatedWhileAnotherProgramHoldsIt) {
    rotateWhileHeld("svc.log", 5 * 1024 * 1024 - 4 * 1024, [&] {
        // Each request logs its method: a few hundred take the service log past the limit.
        for (int i = 0; i < 400; ++i) ASSERT_TRUE(svc->call("status")["ok"]);
    });
    EXPECT_EQ(Slurp(logPath("svc.log.1")).substr(0, 1000), std::string(1000, 'p'));
    EXPECT_EQ(Slurp(logPath("svc.log.2")), "old 1\n");
}

}  // namespace
}  // namespace brivel::testing
