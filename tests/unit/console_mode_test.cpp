// The service program natively in console mode: start-up, a second instance, Ctrl+C (SIGINT).
#include <gtest/gtest.h>

#include <signal.h>

#include "common/path_clean.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace brivel::testing {
namespace {

std::string svcExe() {
    return JoinPath({DirName(*platform::ExecutablePath()), "BrivelSvc"});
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
        plan.env = {{"BRIVEL_DATA_ROOT", dir.file("Brivel")}, {"BRIVEL_PIPE_NAME", pipe},
                    {"TSAN_OPTIONS", "report_thread_leaks=0"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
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
    EXPECT_EQ(err.rfind("错误: listen " + pipe + ": ", 0), 0u) << err;

    ASSERT_EQ(::kill(static_cast<pid_t>(svc->pid()), SIGINT), 0);
    const std::string out = drain(svc->stdoutStream());
    EXPECT_EQ(*svc->wait(), 0u);
    EXPECT_NE(out.find("BrivelSvc 0.5.10 前台模式, 日志: "), std::string::npos) << out;
    EXPECT_NE(out.find("\n退出\n"), std::string::npos) << out;
    const std::string core = ReadFile(dir.file("Brivel/logs/core.log"));
    EXPECT_NE(core.find("用户断开, 内核已停止"), std::string::npos);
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
    drain((*help)->stderrStream());
    EXPECT_EQ(*(*help)->wait(), 0u);
}

}  // namespace
}  // namespace brivel::testing
