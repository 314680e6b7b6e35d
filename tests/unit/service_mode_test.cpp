// The service-mode handler natively: what the service control manager is told when a start fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/network.h"
#include "platform/pipe.h"
#include "support/fake_time.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "svc/app.h"
#include "svc/config.h"
#include "svc/service.h"

namespace brivel::svc {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A service run keeps its logs and services to the end of the process on purpose (connection
// threads may still use them); a second run in this test process takes over the slot, so the
// earlier run's objects are kept reachable here.
uint32_t execute(WindowsService& service, platform::ControlQueue& requests, const platform::StatusSink& report) {
    static auto* earlier = new std::vector<ProcessLifetime>();  // never destroyed, like the slot itself
    earlier->push_back(Kept());
    return service.Execute(requests, report);
}

TEST(WindowsServiceExecute, FailedStartReportsStoppedWithExitCodeOneEveryTime) {
    TempDir dir;
    const std::string pipe = dir.file("svc.sock");
    ScopedEnv data("BRIVEL_DATA_ROOT", dir.file("Brivel"));
    ScopedEnv name("BRIVEL_PIPE_NAME", pipe);
    auto holder = platform::Listen(pipe, {});  // the service's pipe name is taken
    ASSERT_TRUE(holder);

    platform::ControlQueue requests;
    std::vector<platform::ServiceStatus> reports;
    WindowsService service{"0.5.10"};
    EXPECT_EQ(execute(service, requests, [&](const platform::ServiceStatus& s) { reports.push_back(s); }), 1u);

    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().state, platform::kSvcStartPending);
    EXPECT_EQ(reports.back().state, platform::kSvcStopped);
    // The process may end right after its first "stopped": that report must already say it failed.
    for (const auto& r : reports) {
        EXPECT_NE(r.state, platform::kSvcRunning);
        if (r.state == platform::kSvcStopped) {
            EXPECT_EQ(r.win32ExitCode, 1u);
        }
    }
    const std::string log = testing::ReadFile(dir.file("Brivel/logs/svc.log"));
    EXPECT_NE(log.find("初始化失败: "), std::string::npos) << log;
}

// Every pending report carries a wait hint and a check point one higher than the one before; the
// running state and the stopped state carry neither.
void expectPendingPhase(const std::vector<platform::ServiceStatus>& reports, size_t from, size_t to, uint32_t state) {
    ASSERT_LT(from, to);
    for (size_t i = from; i < to; ++i) {
        EXPECT_EQ(reports[i].state, state) << i;
        EXPECT_GT(reports[i].waitHint, 0u) << i;
        EXPECT_EQ(reports[i].accepts, 0u) << i;
        EXPECT_EQ(reports[i].checkPoint, reports[from].checkPoint + (i - from)) << i;
    }
    EXPECT_GE(reports[from].checkPoint, 1u);
}

TEST(WindowsServiceExecute, StartAndStopReportProgressAndInterrogateGetsTheCurrentStatus) {
    TempDir dir;
    ScopedEnv data("BRIVEL_DATA_ROOT", dir.file("Brivel"));
    ScopedEnv name("BRIVEL_PIPE_NAME", dir.file("svc.sock"));

    platform::ControlQueue requests;
    platform::ServiceStatus asked;
    asked.state = platform::kSvcRunning;
    asked.accepts = platform::kAcceptStop;
    requests.push({platform::kControlInterrogate, asked});
    requests.push({platform::kControlStop, {}});
    std::vector<platform::ServiceStatus> reports;
    WindowsService service{"0.5.10"};
    EXPECT_EQ(execute(service, requests, [&](const platform::ServiceStatus& s) { reports.push_back(s); }), 0u);

    size_t running = 0;
    while (running < reports.size() && reports[running].state == platform::kSvcStartPending) ++running;
    ASSERT_LT(running + 2, reports.size());
    expectPendingPhase(reports, 0, running, platform::kSvcStartPending);
    EXPECT_GE(running, 2u);  // at least one step reported beyond the first
    EXPECT_EQ(reports[running].state, platform::kSvcRunning);
    EXPECT_EQ(reports[running].accepts,
              platform::kAcceptStop | platform::kAcceptShutdown | platform::kAcceptPowerEvent);
    EXPECT_EQ(reports[running].checkPoint, 0u);
    EXPECT_EQ(reports[running].waitHint, 0u);
    // Interrogate: the status that came with the request, unchanged.
    EXPECT_EQ(reports[running + 1].state, asked.state);
    EXPECT_EQ(reports[running + 1].accepts, asked.accepts);
    expectPendingPhase(reports, running + 2, reports.size(), platform::kSvcStopPending);
    EXPECT_GE(reports.size() - (running + 2), 3u);  // first report, after the poller, after the core
}

// A step that takes long keeps the manager informed; no pending report comes after finish().
TEST(PendingProgress, TicksWhileAStepRunsAndNeverAfterFinish) {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<platform::ServiceStatus> reports;
    const platform::StatusSink sink = [&](const platform::ServiceStatus& s) {
        {
            std::lock_guard<std::mutex> lock(mu);
            reports.push_back(s);
        }
        cv.notify_all();
    };
    {
        platform::PendingProgress p(sink, platform::kSvcStopPending, 15000, std::chrono::milliseconds(1));
        std::unique_lock<std::mutex> lock(mu);
        // The "step": blocked until the ticker has reported three times on its own.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return reports.size() >= 4; }));
        lock.unlock();
        p.step();
        p.finish();
        std::lock_guard<std::mutex> again(mu);
        const size_t atFinish = reports.size();
        reports.push_back({});  // a marker: anything after it came too late
        EXPECT_GE(atFinish, 5u);
    }
    ASSERT_EQ(reports.back().state, 0u);
    reports.pop_back();
    expectPendingPhase(reports, 0, reports.size(), platform::kSvcStopPending);
    EXPECT_EQ(reports.front().checkPoint, 1u);
    for (const auto& r : reports) EXPECT_EQ(r.waitHint, 15000u);
}

// A service run with the stand-in core on a clock of the test's, and the network's change
// notifications handed to the test: what the control handler does with power events and what the
// service does with a change of the network.
class ServiceRunTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv data{"BRIVEL_DATA_ROOT", dir.file("Brivel")};
    ScopedEnv name{"BRIVEL_PIPE_NAME", dir.file("svc.sock")};
    ScopedEnv runs{"STANDIN_CLI_RUNS", dir.file("cli-runs.txt")};
    // Outlives the run's objects, which the process keeps to its end (see execute()).
    testing::FakeTime& time = *new testing::FakeTime;
    platform::ControlQueue requests;
    std::mutex mu;
    std::condition_variable cv;
    bool running = false;
    std::function<void()> networkChanged;
    std::thread run;

    void start() {
        ipc::Config cfg{"203.0.113.5", 11010, "office", "s3cr3t-value", "", "udp"};
        ASSERT_TRUE(SaveConfig(cfg));
        WindowsService service{"0.5.10"};
        service.seams.time = &time;
        service.seams.watchNetwork = [this](std::function<void()> onChange) {
            networkChanged = std::move(onChange);
            return std::make_unique<platform::NetworkWatch>();
        };
        run = std::thread([this, service]() mutable {
            execute(service, requests, [this](const platform::ServiceStatus& st) {
                std::lock_guard<std::mutex> lock(mu);
                if (st.state == platform::kSvcRunning) running = true;
                cv.notify_all();
            });
        });
        std::unique_lock<std::mutex> lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return running; }));
    }
    void TearDown() override {
        requests.push({platform::kControlStop, {}});
        if (run.joinable()) run.join();
    }
    Services& services() { return *Kept().services; }
    int cliRuns() {
        const std::string text = testing::ReadFile(dir.file("cli-runs.txt"));
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    std::string log(const char* name) {
        Kept().svcLog->Flush();
        return testing::ReadFile(dir.file(std::string("Brivel/logs/") + name));
    }
    // Polls until the poller has the table with the local row (the core publishes it shortly
    // after its start; the clock is the test's, so the polls are asked for).
    bool waitForTheLocalRow() {
        return testing::Eventually([&] {
            if (!services().poller->Snapshot().vip.empty()) return true;
            if (!services().poller->pollInProgress()) services().poller->PollNow();
            return false;
        });
    }
    void resume() { requests.push({platform::kControlPowerEvent, {}, platform::kPowerResumeAutomatic}); }
};

TEST_F(ServiceRunTest, AResumeWithAHealthyCoreLogsPollsAtOnceAndRestartsNothing) {
    ScopedEnv local{"STANDIN_CORE_LOCAL_DELAY_MS", "0"};
    start();
    ASSERT_TRUE(waitForTheLocalRow());
    const CoreSnapshot before = services().core->Snapshot();
    ASSERT_TRUE(testing::Eventually([&] { return !services().poller->pollInProgress(); }));
    const int polls = cliRuns();
    requests.push({platform::kControlPowerEvent, {}, platform::kPowerSuspend});
    resume();
    ASSERT_TRUE(testing::Eventually(
        [&] { return log("svc.log").find("系统从睡眠恢复, 立即刷新节点表") != std::string::npos; }));
    EXPECT_NE(log("svc.log").find("系统进入睡眠"), std::string::npos);
    // A poll at once, without the clock moving; its local row ends the watch.
    ASSERT_TRUE(testing::Eventually([&] { return cliRuns() > polls; }));
    ASSERT_TRUE(testing::Eventually([&] { return !services().core->watchingResume(); }));
    time.advance(kResumeLimit + std::chrono::seconds(1));
    ASSERT_TRUE(time.waitForSleepers(1));  // the ticker waits again: the tick that came is over
    const CoreSnapshot after = services().core->Snapshot();
    EXPECT_TRUE(after.running);
    EXPECT_EQ(after.pid, before.pid);
    EXPECT_EQ(after.restarts, 0);
    EXPECT_EQ(log("core.log").find("重启内核"), std::string::npos);
}

TEST_F(ServiceRunTest, AResumeWithACoreThatNeverReportsItsRowRestartsItOnce) {
    ScopedEnv local{"STANDIN_CORE_LOCAL_DELAY_MS", "-1"};  // answers, but without the local row
    start();
    const int64_t first = services().core->Snapshot().pid;
    ASSERT_NE(first, 0);
    resume();
    ASSERT_TRUE(testing::Eventually([&] { return services().core->watchingResume(); }));
    // The watch's own wait (a poll's tool under way sleeps on this clock too, so counting sleepers
    // would not tell them apart).
    ASSERT_TRUE(time.waitForSleeperDue(kResumeLimit));
    time.advance(kResumeLimit);
    ASSERT_TRUE(testing::Eventually([&] {
        return log("core.log").find("系统恢复后 30 秒内核未报告本机节点, 重启内核") != std::string::npos;
    })) << log("core.log");
    EXPECT_FALSE(services().core->Snapshot().running);
    EXPECT_EQ(services().core->Snapshot().restarts, 1);
    // After the back-off, a new core; the resume is not watched again.
    ASSERT_TRUE(time.waitForSleeperDue(CoreManager::BackoffDelay(1)));
    time.advance(CoreManager::BackoffDelay(1));
    ASSERT_TRUE(testing::Eventually([&] { return services().core->Snapshot().running; }));
    EXPECT_NE(services().core->Snapshot().pid, first);
    EXPECT_FALSE(services().core->watchingResume());
    time.advance(kResumeLimit + std::chrono::seconds(1));
    EXPECT_EQ(services().core->Snapshot().restarts, 1);
    const std::string core = log("core.log");
    EXPECT_EQ(core.find("重启内核"), core.rfind("重启内核")) << core;
}

TEST_F(ServiceRunTest, ANetworkChangeIsLoggedOnceAndPollsAtOnce) {
    start();
    ASSERT_TRUE(networkChanged);
    ASSERT_TRUE(testing::Eventually([&] { return cliRuns() >= 1 && !services().poller->pollInProgress(); }));
    const int polls = cliRuns();
    for (int i = 0; i < 3; ++i) networkChanged();  // a burst, as an interface and its routes change
    ASSERT_TRUE(testing::Eventually([&] { return cliRuns() == polls + 1; }));
    const std::string svc = log("svc.log");
    EXPECT_NE(svc.find("网络变化, 立即刷新节点表"), std::string::npos) << svc;
    EXPECT_EQ(svc.find("网络变化"), svc.rfind("网络变化")) << svc;
}

TEST(ServiceHandlesControl, OnlyStopShutdownInterrogateAndPowerEvents) {
    for (uint32_t c = 0; c < 300; ++c) {
        const bool handled = c == platform::kControlStop || c == platform::kControlShutdown ||
                             c == platform::kControlInterrogate || c == platform::kControlPowerEvent;
        EXPECT_EQ(platform::ServiceHandlesControl(c), handled) << c;
    }
}

}  // namespace
}  // namespace brivel::svc
