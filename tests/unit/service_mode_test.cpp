// The service-mode handler natively: what the service control manager is told when a start fails.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pipe.h"
#include "svc/service.h"
#include "support/temp_dir.h"

namespace brivel::svc {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(WindowsServiceExecute, FailedStartReportsStoppedWithExitCodeOneEveryTime) {
    TempDir dir;
    const std::string pipe = dir.file("svc.sock");
    ScopedEnv data("ProgramData", dir.path());
    ScopedEnv name("BRIVEL_PIPE_NAME", pipe);
    auto holder = platform::Listen(pipe, {});  // the service's pipe name is taken
    ASSERT_TRUE(holder);

    platform::ControlQueue requests;
    std::vector<platform::ServiceStatus> reports;
    WindowsService service{"0.5.10"};
    EXPECT_EQ(service.Execute(requests, [&](const platform::ServiceStatus& s) { reports.push_back(s); }), 1u);

    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().state, platform::kSvcStartPending);
    EXPECT_EQ(reports.back().state, platform::kSvcStopped);
    // The process may end right after its first "stopped": that report must already say it failed.
    for (const auto& r : reports) {
        EXPECT_NE(r.state, platform::kSvcRunning);
        if (r.state == platform::kSvcStopped) EXPECT_EQ(r.win32ExitCode, 1u);
    }
    const std::string log = testing::ReadFile(dir.file("Brivel/logs/svc.log"));
    EXPECT_NE(log.find("初始化失败: "), std::string::npos) << log;
}

}  // namespace
}  // namespace brivel::svc
