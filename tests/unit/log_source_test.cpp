// The log window's sources: the tail of a text, the core log through the service, the service log
// from its file without the routine request lines, and the answer when the token cannot be read.
#include "ui/log_source.h"

#include <gtest/gtest.h>

#include "common/path_clean.h"
#include "ipc/contract.h"
#include "ipcclient/client.h"
#include "platform/fs.h"
#include "platform/locations.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/service_fakes.h"
#include "svc/service_api.h"
#endif

namespace brivel::ui {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// LastLines splits on LF and drops a CR before it. The final LF ends a line and starts no new one,
// so empty text gives no lines at all, while blank lines inside the text are kept and counted.
// Asking for more lines than there are returns them all.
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

// A line is routine only when the whole of it matches: a full time stamp, one space, "IPC ", then
// exactly ping, status or logs. Case, a trailing space or a second space before IPC is enough to
// keep a line visible, so anything unusual stays on the page.
TEST(LogSource, RoutineRequestLinesTable) {
    struct Case {
        const char* line;
        bool routine;
    } cases[] = {
        {"2027-01-03 11:32:46 IPC status", true},
        {"2027-01-03 11:32:46 IPC ping", true},
        {"2027-01-03 11:32:46 IPC logs", true},
        // What the user or the window asked for on purpose, or what went wrong.
        {"2027-01-03 11:32:46 IPC getConfig", false},
        {"2027-01-03 11:32:46 IPC setConfig", false},
        {"2027-01-03 11:32:46 IPC connect", false},
        {"2027-01-03 11:32:46 IPC disconnect", false},
        {"2027-01-03 11:32:46 IPC Status", false},   // an unknown method: refused, worth seeing
        {"2027-01-03 11:32:46 IPC status ", false},  // likewise
        {"2027-01-03 11:32:46 IPC statusx", false},
        {"2027-01-03 11:32:46 IPC ", false},
        {"2027-01-03 11:32:46 IPC 监听就绪: \\.\\pipe\\brivel-svc", false},
        {"2027-01-03 11:32:46 IPC 连接超出配额, 已关闭: status", false},
        {"2027-01-03 11:32:46 前台调试模式启动 v0.5.10", false},
        // Only the service's own line, stamped by its logger, counts.
        {"IPC status", false},
        {"2027-01-03 11:32 IPC status", false},
        {"2027-01-03T11:32:46 IPC status", false},
        {"[stdout] 2027-01-03 11:32:46 IPC status", false},
        {"2027-01-03 11:32:46  IPC status", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsRoutineRequestLine(c.line), c.routine) << c.line;
}

// The filter works before the count. Of the five lines here three are requests, so asking for 2
// reaches back past them to a and b; counting first would have taken the last two lines and then
// hidden both.
TEST(LogSource, HiddenLinesAreNotCounted) {
    using V = std::vector<std::string>;
    // The last request line ends in CR LF, which must not keep it from being recognised as
    // routine.
    const std::string text =
        "2027-01-03 11:00:00 a\n2027-01-03 11:00:01 IPC status\n2027-01-03 11:00:02 b\r\n"
        "2027-01-03 11:00:03 IPC ping\n2027-01-03 11:00:04 IPC status\r\n";
    EXPECT_EQ(LastLines(text, 2, IsRoutineRequestLine), (V{"2027-01-03 11:00:00 a", "2027-01-03 11:00:02 b"}));
    EXPECT_EQ(LastLines(text, 1, IsRoutineRequestLine), (V{"2027-01-03 11:00:02 b"}));
    EXPECT_EQ(LastLines(text, 2), (V{"2027-01-03 11:00:03 IPC ping", "2027-01-03 11:00:04 IPC status"}));
    EXPECT_EQ(LastLines("2027-01-03 11:00:01 IPC status\n", 5, IsRoutineRequestLine), V{});
}

TEST(LogSource, ServiceLogPageIsTheLastNotableLinesUnlessAllAreAsked) {
    TempDir dir;
    ScopedEnv root{platform::kDataRootEnv, dir.path()};
    // The service log is read from its file, yet FetchLog still answers NeedsAdmin when the token
    // cannot be read, so the token has to exist first.
    testing::WriteFile(dir.file("ipc.token"), "tok\n");
    ASSERT_TRUE(platform::CreateDirectories(LogFolder()));
    // Hours of polling around a few hundred events: the events are the page.
    std::string text;
    // 600 events with four polls each, plus two closing requests, make 3002 lines. The filtered
    // page holds 500 of the 600 events, so it starts at 600 - 500 + 1 = 101.
    for (int i = 1; i <= 600; ++i) {
        text += "2027-01-03 10:00:00 event " + std::to_string(i) + "\n";
        for (int j = 0; j < 4; ++j) text += "2027-01-03 10:00:00 IPC status\n";
    }
    text += "2027-01-03 10:00:00 IPC ping\n2027-01-03 10:00:00 IPC logs\n";
    testing::WriteFile(JoinPath({LogFolder(), "svc.log"}), text);

    const LogFetch page = FetchLog(LogKind::Service);
    ASSERT_EQ(page.outcome, LogFetch::Lines) << page.error;
    ASSERT_EQ(page.lines.size(), 500u);
    EXPECT_EQ(page.lines.front(), "2027-01-03 10:00:00 event 101");
    EXPECT_EQ(page.lines.back(), "2027-01-03 10:00:00 event 600");

    // Unfiltered, the same 500 lines are taken from the raw end of the file: the last is logs, the
    // one before it ping, and the third from the end a status poll.
    const LogFetch all = FetchLog(LogKind::Service, /*allRequests=*/true);
    ASSERT_EQ(all.outcome, LogFetch::Lines) << all.error;
    ASSERT_EQ(all.lines.size(), 500u);
    EXPECT_EQ(all.lines.back(), "2027-01-03 10:00:00 IPC logs");
    EXPECT_EQ(all.lines[all.lines.size() - 3], "2027-01-03 10:00:00 IPC status");
}

#ifndef _WIN32
// The lines the service really writes for each method, through its logger: the routine ones, and
// only they, are left out of the page.
TEST(LogSource, TheServicesOwnRequestLines) {
    TempDir dir;
    ScopedEnv root{platform::kDataRootEnv, dir.path()};
    testing::WriteFile(dir.file("ipc.token"), "tok\n");
    ASSERT_TRUE(platform::CreateDirectories(LogFolder()));
    svc::Logger coreLog{JoinPath({LogFolder(), "core.log"}), svc::kLogMaxSize, svc::kLogKeep};
    svc::Logger svcLog{JoinPath({LogFolder(), "svc.log"}), svc::kLogMaxSize, svc::kLogKeep};
    testing::FakeCore core;
    testing::FakePeers peers;
    testing::MemoryStore store;
    svc::StateHolder state{ipc::kStateDisconnected};
    svc::ServiceApi api{core, peers, coreLog, svcLog, store, std::string(48, 'a'), "0.5.10", state};
    svcLog.Write("服务启动");
    int64_t id = 0;
    // "Status" is a name the service does not know, but its request line is logged all the same
    // and must stay visible.
    for (const char* method : {"ping", "status", "getConfig", "logs", "status", "disconnect", "Status", "ping"})
        (void)api.Handle(ipc::Request{++id, method, "", ""});
    // Deferred lines may still be waiting in the logger; Close writes them out, so the file is
    // complete before FetchLog reads it.
    svcLog.Close();

    const auto shown = [](const LogFetch& got) {
        std::vector<std::string> messages;
        // The stamp and its space take 20 bytes. Cutting them off leaves text that does not depend
        // on when the test runs.
        for (const std::string& line : got.lines) messages.push_back(line.size() > 20 ? line.substr(20) : line);
        return messages;
    };
    using V = std::vector<std::string>;
    // Eight requests were logged after the start line. Two pings, two statuses and one logs are
    // hidden, which leaves three requests and the start line, in the order written.
    EXPECT_EQ(shown(FetchLog(LogKind::Service)), (V{"服务启动", "IPC getConfig", "IPC disconnect", "IPC Status"}));
    EXPECT_EQ(shown(FetchLog(LogKind::Service, true)),
              (V{"服务启动", "IPC ping", "IPC status", "IPC getConfig", "IPC logs", "IPC status", "IPC disconnect",
                 "IPC Status", "IPC ping"}));
}
#endif

TEST(LogSource, CoreThroughTheServiceServiceFromItsFileAndNoToken) {
    TempDir dir;
    const std::string pipeName = testing::TestPipeName(dir);
    ScopedEnv pipe{platform::kPipeNameEnv, pipeName};
    ScopedEnv root{platform::kDataRootEnv, dir.path()};
    // The scripted server runs inside the test, so the client's check of who serves the pipe is
    // replaced by one that accepts it. The setting outlives this scope and is put back at the end.
    ipcclient::SetServerCheck([](platform::Conn&) { return true; });

    EXPECT_EQ(FetchLog(LogKind::Core).outcome, LogFetch::NeedsAdmin) << "no token";
    EXPECT_EQ(FetchLog(LogKind::Service).outcome, LogFetch::NeedsAdmin);

    testing::WriteFile(dir.file("ipc.token"), "tok\n");
    // Declared before the server because the handler stores the received line here by reference,
    // and the checks read it after the server is gone.
    std::string request;
    {
        testing::ScriptedServer server(pipeName, [&](const std::string& line) {
            request = line;
            return std::string(R"({"id":1,"ok":true,"result":{"lines":["一","二"]}})") + "\n";
        });
        // No log folder exists yet, so these lines can only have come from the server's reply.
        const LogFetch core = FetchLog(LogKind::Core);
        ASSERT_EQ(core.outcome, LogFetch::Lines) << core.error;
        EXPECT_EQ(core.lines, (std::vector<std::string>{"一", "二"}));
    }
    // The page size travels in the request, and the token is sent without the line feed that ends
    // its file.
    EXPECT_NE(request.find(R"("lines":500)"), std::string::npos) << request;
    EXPECT_NE(request.find(R"("token":"tok")"), std::string::npos) << request;

    // With the token readable, a missing log file is Failed and not NeedsAdmin. This has to run
    // before the folder and file are made below.
    EXPECT_EQ(FetchLog(LogKind::Service).outcome, LogFetch::Failed) << "no svc.log yet";
    ASSERT_TRUE(platform::CreateDirectories(LogFolder()));
    std::string text;
    // These lines carry no stamp, so none counts as routine and the page is simply the last 500 of
    // 600.
    for (int i = 1; i <= 600; ++i) text += "line " + std::to_string(i) + "\n";
    testing::WriteFile(JoinPath({LogFolder(), "svc.log"}), text);
    const LogFetch svc = FetchLog(LogKind::Service);
    ASSERT_EQ(svc.outcome, LogFetch::Lines);
    ASSERT_EQ(svc.lines.size(), 500u);
    EXPECT_EQ(svc.lines.front(), "line 101");
    EXPECT_EQ(svc.lines.back(), "line 600");
    ipcclient::SetServerCheck(nullptr);
}

}  // namespace
}  // namespace brivel::ui
