// The service-mode handler natively: what the service control manager is told when a start fails.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/pipe.h"
#include "support/temp_dir.h"
#include "svc/app.h"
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
    while (running < reports.size() && reports[running].state == platform::kSvcStartPending)
        ++running;
    ASSERT_LT(running + 2, reports.size());
    expectPendingPhase(reports, 0, running, platform::kSvcStartPending);
    EXPECT_GE(running, 2u);  // at least one step reported beyond the first
    EXPECT_EQ(reports[running].state, platform::kSvcRunning);
    EXPECT_EQ(reports[running].accepts, platform::kAcceptStop | platform::kAcceptShutdown);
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
    for (const auto& r : reports)
        EXPECT_EQ(r.waitHint, 15000u);
}

TEST(ServiceHandlesControl, OnlyStopShutdownAndInterrogate) {
    for (uint32_t c = 0; c < 300; ++c) {
        const bool handled =
            c == platform::kControlStop || c == platform::kControlShutdown || c == platform::kControlInterrogate;
        EXPECT_EQ(platform::ServiceHandlesControl(c), handled) << c;
    }
}

}  // namespace
}  // namespace brivel::svc
