// CoreManager state machine against a scripted process layer and a fake clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_process.h"
#include "support/fake_time.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "svc/core_manager.h"

namespace brivel::svc {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeLauncher;
using testing::FakeTime;

// Runs CoreManager with fake child processes, a clock that moves only when a test advances it, and
// a real log file. Exits are handled on a watcher thread, so a test first waits for a log line or
// for a sleeper and only then reads the snapshot or moves the clock. Resetting the manager joins
// the watchers, after which launch counts and missing log lines can be relied on.
ipc::Config goodConfig() {
    ipc::Config c;
    c.Controller = "203.0.113.5";
    c.Port = 11010;
    c.Network = "office";
    c.Secret = "topsecret";
    c.Protocol = "kcp";
    return c;
}

// The manager is declared last and so destroyed first, which joins its watchers while the log,
// launcher and clock they use still exist.
class CoreManagerTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string exe = dir.file("brivel-core.exe");
    Logger log{dir.file("core.log"), kLogMaxSize, kLogKeep};
    FakeLauncher launcher;
    FakeTime time;
    std::unique_ptr<CoreManager> core;

    void SetUp() override {
        // The manager looks for the file before it launches, so one must exist; it is never run,
        // and its content does not matter.
        testing::WriteFile(exe, "stand-in");
        core = std::make_unique<CoreManager>(log, launcher, time,
                                             CoreLocation{[this] { return exe; }, [this] { return dir.path(); }});
    }
    std::string logText() { return testing::ReadFile(dir.file("core.log")); }
    bool logHas(const std::string& s) { return logText().find(s) != std::string::npos; }
    // Waits until the log holds s (written by the exit watcher thread).
    bool waitLog(const std::string& s) {
        return Eventually([&] { return logHas(s); });
    }
};

TEST_F(CoreManagerTest, StartLaunchesTheCoreWithItsCommandLine) {
    ASSERT_TRUE(core->Start(goodConfig()));
    ASSERT_EQ(launcher.launches(), 1u);
    const auto& plan = launcher.child(0)->plan;
    EXPECT_EQ(plan.exe, exe);
    EXPECT_EQ(plan.cwd, dir.path());
    // Index 3 follows the name flag, the name and the secret flag. The child gets the real secret,
    // while the log checked below must show only its mask.
    EXPECT_EQ(plan.args[3], "topsecret");
    EXPECT_EQ(plan.out, platform::Stdio::Pipe);
    EXPECT_EQ(plan.err, platform::Stdio::Pipe);
    const CoreSnapshot s = core->Snapshot();
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.pid, 1000);
    EXPECT_EQ(s.lastErr, "");
    EXPECT_TRUE(logHas("启动 内核: --network-name office --network-secret **** --dev-name Brivel"));
    EXPECT_FALSE(logHas("topsecret"));
}

TEST_F(CoreManagerTest, OutputLinesReachTheLogWithTheirTags) {
    ASSERT_TRUE(core->Start(goodConfig()));
    auto c = launcher.child(0);
    // One push covers four line endings: a carriage return that is dropped, a plain line, an empty
    // line that is still logged, and a last piece without a newline that must not be lost.
    c->out.push("hello\r\nsecond\n\npartial");
    c->err.push("warn\n");
    c->exit(0);
    // Exit code 0 is written as <nil> and still leads to a restart, since the user did not ask the
    // core to stop.
    ASSERT_TRUE(waitLog("内核退出(<nil>), 5s 后第 1 次重启"));
    const std::string text = logText();
    EXPECT_NE(text.find("[out] hello\n"), std::string::npos);
    EXPECT_NE(text.find("[out] second\n"), std::string::npos);
    EXPECT_NE(text.find("[out] \n"), std::string::npos);
    EXPECT_NE(text.find("[out] partial\n"), std::string::npos);
    EXPECT_NE(text.find("[err] warn\n"), std::string::npos);
    // Every output line is logged before the exit line.
    EXPECT_LT(text.find("[out] partial"), text.find("内核退出"));
}

TEST_F(CoreManagerTest, BackoffTableAndRestartCounting) {
    // Each child ends as soon as it is launched, so the loop only has to move the clock from one
    // wait to the next.
    launcher.onLaunch = [](testing::FakeChild& c) { c.exit(1); };
    ASSERT_TRUE(core->Start(goodConfig()));
    // The wait is 5 s times the restart number, capped at 30 s: the third is 15 s, and the seventh
    // would be 35 s and becomes 30 s.
    const int delays[] = {5, 10, 15, 20, 25, 30, 30, 30};
    for (int n = 1; n <= 8; ++n) {
        const std::string line = "内核退出(exit status 1), " + std::to_string(delays[n - 1]) + "s 后第 " +
                                 std::to_string(n) + " 次重启";
        ASSERT_TRUE(waitLog(line)) << line;
        // The watcher must already be sleeping when the clock moves; a sleep begun afterwards
        // would count from the later time and the restart would not come when expected.
        ASSERT_TRUE(time.waitForSleepers(1));
        EXPECT_EQ(core->Snapshot().restarts, n);
        EXPECT_EQ(core->Snapshot().lastErr, "exit status 1");
        EXPECT_FALSE(core->Snapshot().running);
        // Stops 1 ms short to prove that the restart is not early; the next step supplies the
        // missing millisecond.
        time.advance(std::chrono::seconds(delays[n - 1]) - 1ms);
        EXPECT_EQ(launcher.launches(), static_cast<size_t>(n));  // not yet
        time.advance(1ms);
        ASSERT_TRUE(launcher.waitForLaunches(n + 1));
        ASSERT_TRUE(waitLog("守护重启(第 " + std::to_string(n) + " 次) 内核: "));
    }
}

// The number of threads of this process.
size_t ThreadCount() {
    // Linux keeps one entry here for each live thread of the process.
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST_F(CoreManagerTest, ThousandCrashCyclesKeepTheTableAndLeakNothing) {
    // Both counts are taken before Start, so whatever the fixture itself holds is not mistaken for
    // a leak.
    const size_t threadsBefore = ThreadCount();
    const int handlesBefore = testing::FakeChildHandle::open;
    launcher.onLaunch = [](testing::FakeChild& c) {
        c.out.push("starting\n");
        c.exit(3);
    };
    ASSERT_TRUE(core->Start(goodConfig()));
    constexpr int kCycles = 1000;
    for (int n = 1; n <= kCycles; ++n) {
        const auto delay = std::chrono::seconds(std::min(5 * n, 30));
        ASSERT_TRUE(time.waitForSleepers(1)) << n;
        ASSERT_EQ(core->Snapshot().restarts, n);
        time.advance(delay - 1ms);
        ASSERT_EQ(launcher.launches(), static_cast<size_t>(n)) << "restarted early at cycle " << n;
        time.advance(1ms);
        ASSERT_TRUE(launcher.waitForLaunches(n + 1)) << n;
    }
    ASSERT_TRUE(time.waitForSleepers(1));  // the last child's exit is handled too
    core->Stop();
    core.reset();  // joins every watcher
    EXPECT_EQ(testing::FakeChildHandle::open, handlesBefore);
    // Polled because a joined thread can take a moment to disappear from the directory.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == threadsBefore; })) << ThreadCount() << " vs " << threadsBefore;
    const std::string text = logText();
    size_t exits = 0;
    for (size_t p = text.find("内核退出(exit status 3)"); p != std::string::npos; p = text.find("内核退出(exit status 3)", p + 1)) ++exits;
    // The first start and 1000 restarts make 1001 children, each with one exit line. The last exit
    // is waiting for restart 1001 when Stop ends it.
    EXPECT_EQ(exits, static_cast<size_t>(kCycles + 1));
    EXPECT_NE(text.find("30s 后第 1001 次重启"), std::string::npos);
}

TEST_F(CoreManagerTest, LongRunResetsTheSeries) {
    ASSERT_TRUE(core->Start(goodConfig()));
    launcher.child(0)->exit(2);
    ASSERT_TRUE(waitLog("5s 后第 1 次重启"));
    ASSERT_TRUE(time.waitForSleepers(1));
    time.advance(5s);
    ASSERT_TRUE(waitLog("守护重启(第 1 次) 内核: "));  // logged once the start time is taken
    // A run of more than 60 s ends the series, so the next exit is number 1 with a 5 s wait again,
    // not number 2 with 10 s.
    time.advance(61s);  // the second child ran for more than 60 s
    // Large codes are logged in hexadecimal: 70000 is 0x11170. Small ones such as 2 stay decimal.
    launcher.child(1)->exit(70000);
    ASSERT_TRUE(waitLog("内核退出(exit status 0x11170), 5s 后第 1 次重启"));
    EXPECT_EQ(core->Snapshot().restarts, 1);
}

TEST_F(CoreManagerTest, StartWhileRunningKillsWithoutExitLineOrRestart) {
    ASSERT_TRUE(core->Start(goodConfig()));
    ASSERT_TRUE(core->Start(goodConfig()));
    // The second Start ends the first child itself. The watcher of that child must see that it was
    // replaced; otherwise it would log an exit and launch a third core.
    EXPECT_TRUE(launcher.child(0)->terminated);
    EXPECT_EQ(launcher.child(0)->exitCode(), 1u);
    EXPECT_EQ(launcher.launches(), 2u);
    EXPECT_EQ(core->Snapshot().pid, 1001);
    core.reset();  // joins the watchers: nothing more can be logged after this
    EXPECT_FALSE(logHas("内核退出"));
}

// The configuration is checked before the running child is touched, so a bad one costs no
// connection. The snapshot then shows a running core and an error at the same time.
TEST_F(CoreManagerTest, InvalidConfigKeepsTheRunningCore) {
    ASSERT_TRUE(core->Start(goodConfig()));
    ipc::Config bad = goodConfig();
    bad.Secret = "";
    auto r = core->Start(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "密钥不能为空");
    EXPECT_TRUE(logHas("配置不合法, 不启动内核: 密钥不能为空"));
    EXPECT_FALSE(launcher.child(0)->terminated);
    const CoreSnapshot s = core->Snapshot();
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.lastErr, "密钥不能为空");
}

TEST_F(CoreManagerTest, StopDuringBackoffPreventsTheRestart) {
    launcher.onLaunch = [](testing::FakeChild& c) { c.exit(1); };
    ASSERT_TRUE(core->Start(goodConfig()));
    ASSERT_TRUE(waitLog("第 1 次重启"));
    ASSERT_TRUE(time.waitForSleepers(1));
    core->Stop();
    // Well past the 5 s the restart was due, so a wait that Stop had failed to cancel would have
    // launched a second child.
    time.advance(60s);
    EXPECT_TRUE(logHas("用户断开, 内核已停止"));
    core.reset();
    EXPECT_EQ(launcher.launches(), 1u);
}

TEST_F(CoreManagerTest, StopSnapshotKeepsRestartsAndError) {
    launcher.onLaunch = [](testing::FakeChild& c) { c.exit(1); };
    ASSERT_TRUE(core->Start(goodConfig()));
    ASSERT_TRUE(waitLog("第 1 次重启"));
    // Stop clears the running flag and the pid but keeps the restart count and last error, so the
    // reason for the trouble can still be read.
    core->Stop();
    const CoreSnapshot s = core->Snapshot();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.pid, 0);
    EXPECT_EQ(s.restarts, 1);
    EXPECT_EQ(s.lastErr, "exit status 1");
}

TEST_F(CoreManagerTest, ExecutableRemovedWhileBackingOff) {
    launcher.onLaunch = [](testing::FakeChild& c) { c.exit(1); };
    ASSERT_TRUE(core->Start(goodConfig()));
    ASSERT_TRUE(waitLog("第 1 次重启"));
    ASSERT_TRUE(time.waitForSleepers(1));
    // The path is looked up again for each launch, so a file removed during the wait is noticed at
    // the restart.
    std::remove(exe.c_str());
    time.advance(5s);
    ASSERT_TRUE(waitLog("启动失败: "));
    EXPECT_TRUE(logHas("(安装目录 " + dir.path() + ")"));
    EXPECT_EQ(core->Snapshot().lastErr, "找不到 brivel-core.exe");
    EXPECT_FALSE(core->Snapshot().running);
    time.advance(60s);
    core.reset();
    EXPECT_EQ(launcher.launches(), 1u);  // idle: no retry until the next Start
}

TEST_F(CoreManagerTest, LaunchFailures) {
    // The second value tells a pipe failure from a failed launch and selects the log text. Start
    // still succeeds in both cases, because the configuration was valid; the failure is reported
    // through the log and lastErr.
    launcher.failWith = platform::LaunchError{Error("Access is denied."), false};
    ASSERT_TRUE(core->Start(goodConfig()));
    EXPECT_TRUE(logHas("启动内核失败: Access is denied."));
    EXPECT_EQ(core->Snapshot().lastErr, "Access is denied.");
    launcher.failWith = platform::LaunchError{Error("pipe"), true};
    ASSERT_TRUE(core->Start(goodConfig()));
    EXPECT_TRUE(logHas("管道失败: pipe"));
    EXPECT_FALSE(core->Snapshot().running);
}

TEST_F(CoreManagerTest, StopWithoutCoreOnlyLogs) {
    core->Stop();
    EXPECT_TRUE(logHas("用户断开, 内核已停止"));
    EXPECT_EQ(launcher.launches(), 0u);
}

TEST(Pump, OverlongLineIsCutAndLaterLinesStillArrive) {
    testing::TempDir dir;
    // Room for 64 MiB, so the long line cannot make the log rotate and everything stays in the one
    // file read below.
    Logger log(dir.file("core.log"), 64 << 20, 3);
    testing::FakeStream s;
    s.push("first\n");
    s.push(std::string(3 * 1024 * 1024, 'x'));
    s.push("\nafter\n");
    // Closed before pumping, because pump runs on this thread and returns at the end of the
    // stream.
    s.close();
    pump(s, "out", log);
    const std::string text = testing::ReadFile(dir.file("core.log"));
    EXPECT_NE(text.find("[out] first\n"), std::string::npos);
    EXPECT_NE(text.find("[out] after\n"), std::string::npos);
    EXPECT_NE(text.find("[out] " + std::string(1024 * 1024, 'x') + "\n"), std::string::npos);
    // Of the 3 MiB line only the first 1 MiB is kept. The 200 spare bytes cover the tags and the
    // two short lines, so the rest of the long line was dropped and not logged as further lines.
    EXPECT_LT(text.size(), 1024u * 1024 + 200);
}

TEST(Durations, GoStyle) {
    EXPECT_EQ(DurationText(std::chrono::seconds(5)), "5s");
    EXPECT_EQ(DurationText(std::chrono::seconds(30)), "30s");
    EXPECT_EQ(CoreManager::BackoffDelay(1), std::chrono::seconds(5));
    // 7 times 5 s is 35 s, which the cap brings down to 30 s.
    EXPECT_EQ(CoreManager::BackoffDelay(7), std::chrono::seconds(30));
}

}  // namespace
}  // namespace brivel::svc
