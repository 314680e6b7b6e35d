// The log window's sources: the tail of a text, the core log through the service, the service log
// from its file, and the answer when the token cannot be read.
#include "ui/log_source.h"

#include <gtest/gtest.h>

#include "common/path_clean.h"
#include "ipc/contract.h"
#include "ipcclient/client.h"
#include "platform/fs.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace brivel::ui {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Checks how the log window gets its text: LastLines cuts the tail of a string, and FetchLog asks
// the service for the core's log but reads the service's own log from disk. The second test takes
// one temporary directory through several stages, from no token to a finished log file, so its
// steps depend on their order.
TEST(LogSource, LastLinesTable) {
    using V = std::vector<std::string>;
    EXPECT_EQ(LastLines("", 3), V{});
    EXPECT_EQ(LastLines("a\nb\nc\n", 2), (V{"b", "c"}));
    EXPECT_EQ(LastLines("a\nb\nc", 2), (V{"b", "c"}));  // no final LF
    EXPECT_EQ(LastLines("a\r\nb\r\n", 5), (V{"a", "b"}));
    EXPECT_EQ(LastLines("\n\nx\n", 5), (V{"", "", "x"}));
    EXPECT_EQ(LastLines("a\nb\n", 0), V{});
    EXPECT_EQ(LastLines("中文\n日志\n", 1), V{"日志"});
}

TEST(LogSource, CoreThroughTheServiceServiceFromItsFileAndNoToken) {
    TempDir dir;
    const std::string pipeName = testing::TestPipeName(dir);
    ScopedEnv pipe{ipc::kPipeNameEnv, pipeName};
    ScopedEnv root{ipc::kDataRootEnv, dir.path()};
    // The core request carries the token, so the scripted server has to pass the check first.
    ipcclient::SetServerCheck([](platform::Conn&) { return true; });

    EXPECT_EQ(FetchLog(LogKind::Core).outcome, LogFetch::NeedsAdmin) << "no token";
    // The service log is a local file, yet it needs a readable token too.
    EXPECT_EQ(FetchLog(LogKind::Service).outcome, LogFetch::NeedsAdmin);

    testing::WriteFile(dir.file("ipc.token"), "tok\n");
    std::string request;
    {
        testing::ScriptedServer server(pipeName, [&](const std::string& line) {
            request = line;
            return std::string(R"({"id":1,"ok":true,"result":{"lines":["一","二"]}})") + "\n";
        });
        const LogFetch core = FetchLog(LogKind::Core);
        ASSERT_EQ(core.outcome, LogFetch::Lines) << core.error;
        EXPECT_EQ(core.lines, (std::vector<std::string>{"一", "二"}));
    }
    // Read once the block has ended and the server is gone, so its thread no longer writes the
    // string.
    EXPECT_NE(request.find(R"("lines":500)"), std::string::npos) << request;
    EXPECT_NE(request.find(R"("token":"tok")"), std::string::npos) << request;

    // With the token in place, a missing file is a failure and no longer a matter of rights.
    EXPECT_EQ(FetchLog(LogKind::Service).outcome, LogFetch::Failed) << "no svc.log yet";
    ASSERT_TRUE(platform::CreateDirectories(LogFolder()));
    std::string text;
    for (int i = 1; i <= 600; ++i) text += "line " + std::to_string(i) + "\n";
    testing::WriteFile(JoinPath({LogFolder(), "svc.log"}), text);
    const LogFetch svc = FetchLog(LogKind::Service);
    ASSERT_EQ(svc.outcome, LogFetch::Lines);
    ASSERT_EQ(svc.lines.size(), 500u);
    // The last 500 of 600 lines start at 600 - 500 + 1 = 101.
    EXPECT_EQ(svc.lines.front(), "line 101");
    EXPECT_EQ(svc.lines.back(), "line 600");
    ipcclient::SetServerCheck(nullptr);
}

}  // namespace
}  // namespace brivel::ui
