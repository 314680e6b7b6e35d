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
    launcher.onLaunch = [](testing::FakeChild& c) { c.exit(1); };
    ASSERT_TRUE(core->Start(goodConfig()));
    const int delays[] = {5, 10, 15, 20, 25, 30, 30, 30};
    for (int n = 1; n <= 8; ++n) {
        const std::string line =
            "内核退出(exit status 1), " + std::to_string(delays[n - 1]) + "s 后第 " + std::to_string(n) + " 次重启";
        ASSERT_TRUE(waitLog(line)) << line;
        ASSERT_TRUE(time.waitForSleepers(1));
        EXPECT_EQ(core->Snapshot().restarts, n);
        EXPECT_EQ(core->Snapshot().lastErr, "exit status 1");
        EXPECT_FALSE(core->Snapshot().running);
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
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == threadsBefore; })) << ThreadCount() << " vs " << threadsBefore;
    const std::string text = logText();
    size_t exits = 0;
    for (size_t p = text.find("内核退出(exit status 3)"); p != std::string::npos;
         p = text.find("内核退出(exit status 3)", p + 1))
        ++exits;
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
    time.advance(61s);                                 // the second child ran for more than 60 s
    launcher.child(1)->exit(70000);
    ASSERT_TRUE(waitLog("内核退出(exit status 0x11170), 5s 后第 1 次重启"));
    EXPECT_EQ(core->Snapshot().restarts, 1);
}

// What the poller tells the manager: a poll of `pid` that began `ago` before now.
PollReport report(int64_t pid, CoreAnswer answer, FakeTime& time, std::chrono::seconds ago = 0s) {
    return PollReport{pid, answer, time.now() - ago};
}

// A core that runs but leaves its query tool unanswered for 20 s (every poll of the span) is
// ended and started again after the back-off, as after an exit; one answer in between, a report
// about another core, or a core that was stopped or replaced meanwhile, and nothing happens.
TEST_F(CoreManagerTest, ACoreThatStopsAnsweringIsRestartedOnceAfterTheBackoff) {
    using A = CoreAnswer;
    struct Poll {
        std::chrono::seconds took;  // the clock moves this far, then the poll reports
        A answer;
        int64_t pid = 1000;
    };
    const struct {
        const char* what;
        std::vector<Poll> polls;
        bool restarted;
        const char* line;
    } cases[] = {
        // Three hung polls (8 s each and the tick that follows): 26 s since the first began.
        {"hung polls", {{8s, A::None}, {9s, A::None}, {9s, A::None}}, true, "内核无响应 26 秒, 重启内核"},
        {"failing tool, quick polls",
         {{1s, A::None},
          {3s, A::None},
          {3s, A::None},
          {3s, A::None},
          {3s, A::None},
          {3s, A::None},
          {3s, A::None},
          {1s, A::None}},
         true,
         "内核无响应 20 秒, 重启内核"},
        {"an answer in between", {{8s, A::None}, {9s, A::NoLocalRow}, {9s, A::None}, {9s, A::None}}, false, ""},
        {"about another core", {{8s, A::None, 999}, {9s, A::None, 999}, {9s, A::None, 999}}, false, ""},
        {"19 s", {{8s, A::None}, {9s, A::None}, {2s, A::None}}, false, ""},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A log of its own for each case.
        const std::string path = dir.file("core-" + std::to_string(++round) + ".log");
        Logger caseLog(path, kLogMaxSize, kLogKeep);
        auto logHas = [&](const std::string& text) { return testing::ReadFile(path).find(text) != std::string::npos; };
        auto waitLog = [&](const std::string& text) { return Eventually([&] { return logHas(text); }); };
        core = std::make_unique<CoreManager>(caseLog, launcher, time,
                                             CoreLocation{[this] { return exe; }, [this] { return dir.path(); }});
        const size_t before = launcher.launches();
        ASSERT_TRUE(core->Start(goodConfig()));
        const int64_t pid = core->Snapshot().pid;
        for (const Poll& p : c.polls) {
            time.advance(p.took);
            core->Answered(report(p.pid == 1000 ? pid : p.pid, p.answer, time, p.took));
        }
        const CoreSnapshot s = core->Snapshot();
        EXPECT_EQ(!s.running, c.restarted);
        EXPECT_EQ(launcher.child(before)->terminated.load(), c.restarted);
        if (!c.restarted) {
            EXPECT_EQ(s.restarts, 0);
            core.reset();
            continue;
        }
        EXPECT_TRUE(logHas(c.line)) << testing::ReadFile(path);
        EXPECT_EQ(s.restarts, 1);
        // More unanswered polls of the core that is gone change nothing: one restart.
        core->Answered(report(pid, A::None, time));
        // The back-off holds: 5 s, not a moment less.
        ASSERT_TRUE(time.waitForSleepers(1));
        time.advance(5s - 1ms);
        EXPECT_EQ(launcher.launches(), before + 1);
        time.advance(1ms);
        ASSERT_TRUE(launcher.waitForLaunches(before + 2));
        ASSERT_TRUE(waitLog("守护重启(第 1 次) 内核: "));
        // The new core starts with a clean slate: its silence counts from its own start.
        time.advance(15s);
        core->Answered(report(core->Snapshot().pid, A::None, time, 40s));
        EXPECT_TRUE(core->Snapshot().running);
        core->Stop();
        core->Answered(report(core->Snapshot().pid, A::None, time, 60s));
        EXPECT_EQ(launcher.launches(), before + 2);
        core.reset();  // before its log goes
    }
}

// A second hang in the same series waits the second step of the back-off.
TEST_F(CoreManagerTest, AnotherHangFollowsTheNextStepOfTheBackoff) {
    ASSERT_TRUE(core->Start(goodConfig()));
    auto hang = [&] {
        const int64_t pid = core->Snapshot().pid;
        time.advance(21s);
        core->Answered(report(pid, CoreAnswer::None, time, 21s));
    };
    hang();
    ASSERT_TRUE(time.waitForSleepers(1));
    time.advance(5s);
    ASSERT_TRUE(launcher.waitForLaunches(2));
    hang();
    EXPECT_EQ(core->Snapshot().restarts, 2);
    ASSERT_TRUE(time.waitForSleepers(1));
    time.advance(10s - 1ms);
    EXPECT_EQ(launcher.launches(), 2u);
    time.advance(1ms);
    ASSERT_TRUE(launcher.waitForLaunches(3));
    ASSERT_TRUE(waitLog("守护重启(第 2 次) 内核: "));
}

// After a resume the core has 30 s to report its local row; one that does is left alone, one that
// does not is restarted once (counted, after the back-off). Silence from before the sleep does not
// count against it.
TEST_F(CoreManagerTest, AfterAResumeTheCoreHasThirtySecondsToReportItsLocalRow) {
    for (const bool reports : {true, false}) {
        SCOPED_TRACE(reports ? "reports its row" : "never reports its row");
        core = std::make_unique<CoreManager>(log, launcher, time,
                                             CoreLocation{[this] { return exe; }, [this] { return dir.path(); }});
        const size_t before = launcher.launches();
        ASSERT_TRUE(core->Start(goodConfig()));
        const int64_t pid = core->Snapshot().pid;
        time.advance(15s);
        core->Answered(report(pid, CoreAnswer::None, time, 15s));  // silent before the sleep
        core->Resumed();
        EXPECT_TRUE(core->watchingResume());
        ASSERT_TRUE(time.waitForSleepers(1));  // the watch counts from now
        time.advance(10s);
        // The poll made at once on the resume: 25 s of silence in all, but only 10 since the resume.
        core->Answered(report(pid, reports ? CoreAnswer::LocalRow : CoreAnswer::NoLocalRow, time, 10s));
        EXPECT_TRUE(core->Snapshot().running);
        EXPECT_EQ(core->watchingResume(), !reports);
        time.advance(20s);  // 30 s since the resume
        if (reports) {
            core->Stop();  // joins nothing, but after it no restart can come: the watch had its time
            EXPECT_EQ(core->Snapshot().restarts, 0);
            EXPECT_EQ(launcher.launches(), before + 1);
            core.reset();
            EXPECT_FALSE(logHas("系统恢复后"));
            continue;
        }
        ASSERT_TRUE(waitLog("系统恢复后 30 秒内核未报告本机节点, 重启内核"));
        EXPECT_TRUE(launcher.child(before)->terminated);
        EXPECT_EQ(core->Snapshot().restarts, 1);
        ASSERT_TRUE(time.waitForSleepers(1));
        time.advance(5s);
        ASSERT_TRUE(launcher.waitForLaunches(before + 2));
        // The restarted core is not watched any more: a resume watches the core that ran then.
        EXPECT_FALSE(core->watchingResume());
        core->Stop();
    }
}

// A resume while no core runs, or after a stop, watches nothing.
TEST_F(CoreManagerTest, AResumeWithoutACoreWatchesNothing) {
    core->Resumed();
    EXPECT_FALSE(core->watchingResume());
    ASSERT_TRUE(core->Start(goodConfig()));
    core->Stop();
    core->Resumed();
    EXPECT_FALSE(core->watchingResume());
    time.advance(60s);
    core.reset();
    EXPECT_EQ(launcher.launches(), 1u);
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
