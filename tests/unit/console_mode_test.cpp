// The service program natively in console mode: start-up, a second instance, Ctrl+C (SIGINT).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "common/path_clean.h"
#include "platform/fs.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace brivel::testing {
namespace {

// Runs the real service program as a child process and judges it from outside, by its exit code,
// its output and its log. The fixture hands each service a data root and a pipe name through the
// environment, and the tests that need it running dial that pipe until it answers before they go
// on. They then stop it with SIGINT, read its output to the end and only after that collect the
// exit code. The last test needs no running service: it checks how the program answers bad options
// and a request for help.
std::string svcExe() {
    // Beside the tests, or another build of it when asked (as the robustness tests do).
    const std::string other = platform::GetEnv("BRIVEL_SERVICE_DIR");
    return JoinPath({other.empty() ? DirName(*platform::ExecutablePath()) : other, "BrivelSvc"});
}

class ConsoleMode : public ::testing::Test {
protected:
    TempDir dir;
    std::string pipe = dir.file("svc.sock");
    std::unique_ptr<platform::Child> start() {
        platform::LaunchSpec plan;
        plan.exe = svcExe();
        plan.args = {"--console"};
        plan.out = platform::Stdio::Pipe;
        plan.err = platform::Stdio::Pipe;
        // The service keeps its objects (and their finished threads) to the end of the process on
        // purpose; a sanitizer build should not call that a leak.
        plan.newProcessGroup = true;
        plan.env = {{"BRIVEL_DATA_ROOT", dir.file("Brivel")},
                    {"BRIVEL_PIPE_NAME", pipe},
                    {"TSAN_OPTIONS", "report_thread_leaks=0"},
                    {"ASAN_OPTIONS", "detect_leaks=0"}};
        auto c = platform::SystemLauncher().launch(plan);
        return c ? std::move(*c) : nullptr;
    }
    static std::string drain(platform::ReadStream* s) {
        std::string out;
        char buf[4096];
        for (;;) {
            auto n = s->read(buf, sizeof buf);
            if (!n || *n == 0) return out;
            out.append(buf, *n);
        }
    }
};

TEST_F(ConsoleMode, CtrlCPrintsExitAndEndsWithZero) {
    auto svc = start();
    ASSERT_TRUE(svc);
    ASSERT_TRUE(Eventually([&] { return platform::Dial(pipe, std::chrono::milliseconds(50)).has_value(); }));
    // A second instance fails at the pipe and says why.
    auto second = start();
    ASSERT_TRUE(second);
    const std::string err = drain(second->stderrStream());
    EXPECT_EQ(*second->wait(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test; the system's
    // own reason after the last colon is left open.
    EXPECT_EQ(err.rfind("错误: listen " + pipe + ": ", 0), 0u) << err;

    ASSERT_EQ(::kill(static_cast<pid_t>(svc->pid()), SIGINT), 0);
    const std::string out = drain(svc->stdoutStream());
    EXPECT_EQ(*svc->wait(), 0u);
    EXPECT_NE(out.find("BrivelSvc 0.5.10 前台模式, 日志: "), std::string::npos) << out;
    // The newlines on both sides require the word to stand on a line of its own.
    EXPECT_NE(out.find("\n退出\n"), std::string::npos) << out;
    const std::string core = ReadFile(dir.file("Brivel/logs/core.log"));
    EXPECT_NE(core.find("用户断开, 内核已停止"), std::string::npos);
}

// Requests keep arriving while the service stops: the process ends after its stop steps without
// tearing down, under the serving threads' feet, what they still use.
TEST_F(ConsoleMode, StopsCleanlyWhileRequestsKeepArriving) {
    for (int cycle = 0; cycle < 8; ++cycle) {
        SCOPED_TRACE(cycle);
        auto svc = start();
        ASSERT_TRUE(svc);
        ASSERT_TRUE(Eventually([&] { return platform::Dial(pipe, std::chrono::milliseconds(50)).has_value(); }));
        std::atomic<bool> done{false};
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 4; ++i) {
            clients.emplace_back([&] {
                const std::string requests = R"({"id":1,"method":"status"})"
                                             "\n"
                                             R"({"id":2,"method":"getConfig"})"
                                             "\n";
                while (!done) {
                    auto c = platform::Dial(pipe, std::chrono::milliseconds(100));
                    if (!c) continue;
                    (*c)->setDeadline(platform::Clock::now() + std::chrono::seconds(5));
                    if (!(*c)->writeAll(requests)) continue;
                    char buf[4096];
                    for (int lines = 0; lines < 2;) {
                        auto n = (*c)->read(buf, sizeof buf);
                        if (!n || *n == 0) break;
                        const int got = static_cast<int>(std::count(buf, buf + *n, '\n'));
                        lines += got;
                        answered += got;
                    }
                }
            });
        }
        ASSERT_TRUE(Eventually([&] { return answered > 40; }));
        ASSERT_EQ(::kill(static_cast<pid_t>(svc->pid()), SIGINT), 0);
        std::string err;
        std::thread errReader([&] { err = drain(svc->stderrStream()); });
        const std::string out = drain(svc->stdoutStream());
        const auto code = svc->wait();
        errReader.join();
        done = true;
        for (auto& t : clients) t.join();
        EXPECT_EQ(*code, 0u) << err;
        EXPECT_NE(out.find("\n退出\n"), std::string::npos) << out;
        EXPECT_EQ(err, "");
    }
}

// A configuration an earlier version stored, with a network name longer than is taken now, still
// loads; the start refuses it with its message, in the service log and in the status.
TEST_F(ConsoleMode, AStoredConfigurationRefusedNowIsReportedAtStart) {
    ASSERT_TRUE(platform::CreateDirectories(dir.file("Brivel")));
    WriteFile(dir.file("Brivel/config.json"), R"({"controller":"203.0.113.5","port":11010,"network":")" +
                                                  std::string(300, 'n') +
                                                  R"(","secret":"stored","vip":"","protocol":"udp"})");
    auto svc = start();
    ASSERT_TRUE(svc);
    std::unique_ptr<platform::Conn> c;
    ASSERT_TRUE(Eventually([&] {
        auto dialled = platform::Dial(pipe, std::chrono::milliseconds(50));
        if (dialled) c = std::move(*dialled);
        return c != nullptr;
    }));
    c->setDeadline(platform::Clock::now() + std::chrono::seconds(30));
    const std::string requests =
        std::string(R"({"id":1,"method":"status"})") + "\n" + R"({"id":2,"method":"getConfig"})" + "\n";
    ASSERT_TRUE(c->writeAll(requests));
    std::string answers;
    char buf[4096];
    while (std::count(answers.begin(), answers.end(), '\n') < 2) {
        auto n = c->read(buf, sizeof buf);
        ASSERT_TRUE(n && *n > 0) << answers;
        answers.append(buf, *n);
    }
    c.reset();
    EXPECT_NE(answers.find(R"("state":"error")"), std::string::npos) << answers;
    EXPECT_NE(answers.find(R"x("lastError":"网络名太长(最多 256 字节)")x"), std::string::npos) << answers;
    EXPECT_NE(answers.find(R"("network":")" + std::string(300, 'n') + "\""), std::string::npos) << answers;

    ASSERT_EQ(::kill(static_cast<pid_t>(svc->pid()), SIGINT), 0);
    drain(svc->stdoutStream());
    EXPECT_EQ(*svc->wait(), 0u);
    const std::string log = ReadFile(dir.file("Brivel/logs/svc.log"));
    EXPECT_NE(log.find("按已存配置启动内核失败: 网络名太长(最多 256 字节)"), std::string::npos) << log;
}

// A service log that cannot be opened (something else took its name) does not stop the start; the
// failure is said on standard error and in the core log, and the service answers.
TEST_F(ConsoleMode, ALogThatCannotBeOpenedIsSaidAndTheServiceStillStarts) {
    ASSERT_TRUE(platform::CreateDirectories(dir.file("Brivel/logs/svc.log/taken")));
    auto svc = start();
    ASSERT_TRUE(svc);
    ASSERT_TRUE(Eventually([&] { return platform::Dial(pipe, std::chrono::milliseconds(50)).has_value(); }));
    ASSERT_EQ(::kill(static_cast<pid_t>(svc->pid()), SIGINT), 0);
    drain(svc->stdoutStream());
    const std::string err = drain(svc->stderrStream());
    EXPECT_EQ(*svc->wait(), 0u);
    const std::string said = "打开日志失败 " + dir.file("Brivel/logs/svc.log") + ": ";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    const std::string core = ReadFile(dir.file("Brivel/logs/core.log"));
    EXPECT_NE(core.find(said), std::string::npos) << core;
}

TEST_F(ConsoleMode, FlagErrorsAndHelp) {
    platform::LaunchSpec plan;
    plan.exe = svcExe();
    plan.err = platform::Stdio::Pipe;
    plan.args = {"--nope"};
    auto bad = platform::SystemLauncher().launch(plan);
    ASSERT_TRUE(bad);
    const std::string text = drain((*bad)->stderrStream());
    EXPECT_EQ(*(*bad)->wait(), 2u);
    EXPECT_EQ(text.rfind("flag provided but not defined: -nope\nUsage of ", 0), 0u) << text;
    EXPECT_NE(text.find("  -install\n    \t安装并启动服务(需管理员)\n"), std::string::npos);
    plan.args = {"-h"};
    auto help = platform::SystemLauncher().launch(plan);
    ASSERT_TRUE(help);
    // The text is not checked, only read to the end so that the child cannot block while writing
    // it.
    drain((*help)->stderrStream());
    EXPECT_EQ(*(*help)->wait(), 0u);
}

}  // namespace
}  // namespace brivel::testing
