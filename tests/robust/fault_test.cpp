// Faults from the tool, the core and the machine: the service reports them exactly, keeps
// answering, and never leaves a broken configuration behind.
#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "ipc/codec.h"
#include "platform/fs.h"
#include "support/service_fixture.h"
#include "svc/config.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace brivel::testing {
namespace {

#ifdef _WIN32
constexpr int64_t kDefaultFloodBytes = 64ll << 20, kDefaultKillCycles = 40;
#else
constexpr int64_t kDefaultFloodBytes = 1ll << 30, kDefaultKillCycles = 1000;
#endif

class FaultTest : public RealServiceTest {
protected:
    // Calls status until pred holds for it; every call on the way must be answered.
    void statusUntil(const std::function<bool(const Json&)>& pred, int64_t* answered = nullptr) {
        int64_t n = 0;
        bool unanswered = false;
        const bool reached = Eventually(
            [&] {
                Json r = svc->call("status");
                if (!r.is_object() || r["ok"] != true) {
                    unanswered = true;
                    return true;
                }
                ++n;
                return pred(r["result"]);
            },
            std::chrono::seconds(180));
        EXPECT_FALSE(unanswered) << "a status call went unanswered";
        EXPECT_TRUE(reached) << status().dump();
        if (answered) *answered = n;
    }
};

TEST_F(FaultTest, ToolFailuresShowInStatusWhileTheServiceKeepsAnswering) {
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnectParams)["ok"]);
    statusUntil([](const Json& s) { return s["state"] == "connected"; });

    struct Case {
        const char* knobs;
        std::function<bool(const std::string&)> lastError;
    };
    const Case cases[] = {
        {"STANDIN_CLI_MODE=fail\nSTANDIN_CLI_EXIT_CODE=3\n", [](const std::string& e) { return e == "exit status 3"; }},
        {"STANDIN_CLI_MODE=empty\n", [](const std::string& e) { return e == "brivel-cli 无输出"; }},
        {"STANDIN_CLI_MODE=huge\n",  // 100 MiB: beyond the limit, which the status says in words
         [](const std::string& e) { return e == "节点表过大(超过 64 MiB),本次未读取"; }},
        {"STANDIN_CLI_MODE=hang\n", [](const std::string& e) { return e == "brivel-cli 超时(内核无响应)"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        inst.setKnobs(c.knobs);
        statusUntil([&](const Json& s) { return c.lastError(s.value("lastError", "")); });
        // The core itself still runs; only the view of the mesh is missing.
        EXPECT_EQ(status()["core"]["running"], true);
        inst.setKnobs("");
        statusUntil([](const Json& s) { return s["state"] == "connected" && s["lastError"] == ""; });
    }
}

// Whether a process of that id is running (natively a zombie counts as ended: nobody may reap it).
bool processRuns(uint32_t pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return false;
    const bool runs = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return runs;
#else
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
#endif
}

// A query tool that prints its table and exits but leaves a helper holding its output: every poll
// still gets the table (none runs into the tool's time-out), and each helper is ended with its poll.
TEST_F(FaultTest, AToolThatLeavesAChildHoldingItsOutputStillAnswersAndLeavesNothingBehind) {
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnectParams)["ok"]);
    statusUntil([](const Json& s) { return s["state"] == "connected"; });
    const std::string pidFile = inst.root.file("helpers.txt");
    inst.setKnobs("STANDIN_CLI_MODE=leave-child\nSTANDIN_CLI_CHILD_PIDS=" + pidFile + "\n");
    auto helpers = [&] {
        std::vector<uint32_t> pids;
        for (const auto& line : Split(Slurp(pidFile), '\n'))
            if (auto n = ParseInt64(TrimSpaceCopy(line))) pids.push_back(static_cast<uint32_t>(*n));
        return pids;
    };
    // Three polls that left a helper each, all of them answered with the table.
    std::string seen;
    statusUntil([&](const Json& s) {
        if (!s.value("lastError", "").empty()) seen = s.value("lastError", "");
        return helpers().size() >= 4;
    });
    EXPECT_EQ(seen, "") << "a poll failed while the tool left its helpers";
    EXPECT_EQ(status()["state"], "connected");
    inst.setKnobs("");
    EXPECT_TRUE(Eventually([&] {
        for (uint32_t pid : helpers())
            if (processRuns(pid)) return false;
        return true;
    })) << "a helper the tool left is still running";
}

// The time stamp of the first line of the log that holds text, as seconds of the day; -1 without one.
int64_t stampOf(const std::string& log, const std::string& text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return -1;
    const size_t start = log.rfind('\n', at);
    const std::string line = log.substr(start == std::string::npos ? 0 : start + 1, 19);  // yyyy-mm-dd hh:mm:ss
    if (line.size() < 19) return -1;
    return std::stoll(line.substr(11, 2)) * 3600 + std::stoll(line.substr(14, 2)) * 60 + std::stoll(line.substr(17, 2));
}

// The stand-in core stops answering its query tool: a short silence is left alone, a silence of
// 20 s ends the core and starts it again once, after the back-off's 5 s, and the new core (which
// answers) runs on.
TEST_F(FaultTest, ACoreThatStopsAnsweringIsRestartedOnceAndOneThatAnswersAgainIsLeftAlone) {
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnectParams)["ok"]);
    statusUntil([](const Json& s) { return s["state"] == "connected"; });
    const int64_t first = status()["core"]["pid"];
    const std::string silent = "STANDIN_CORE_SILENT=" + std::to_string(first) + "\n";

    // Silent for a poll or two, then answering again: the same core, no restart.
    inst.setKnobs(silent);
    statusUntil([](const Json& s) { return !s.value("lastError", "").empty(); });
    inst.setKnobs("");
    statusUntil([](const Json& s) { return s["state"] == "connected" && s.value("lastError", "").empty(); });
    EXPECT_EQ(status()["core"]["pid"], first);
    EXPECT_EQ(status()["core"]["restarts"], 0);

    // Silent for good (this core only): restarted once.
    inst.setKnobs(silent);
    statusUntil([&](const Json& s) {
        return s["core"]["running"] == true && s["core"]["pid"] != first && s["state"] == "connected";
    });
    EXPECT_EQ(status()["core"]["restarts"], 1);
    const std::string log = Slurp(logPath("core.log"));
    const int64_t hung = stampOf(log, "秒, 重启内核"), again = stampOf(log, "守护重启(第 1 次) 内核: ");
    ASSERT_GE(hung, 0) << log;
    ASSERT_GE(again, 0) << log;
    EXPECT_EQ(log.find("内核无响应 "), log.rfind("内核无响应 ")) << "one restart";
    // The back-off's 5 s, with time stamps of whole seconds.
    EXPECT_GE((again - hung + 86400) % 86400, 4) << log;
}

TEST_F(FaultTest, AFloodingCoreNeverBlocksAndTheLogRotates) {
    const int64_t flood = SizeFromEnv("BRIVEL_FLOOD_BYTES", kDefaultFloodBytes);
    inst.setKnobs("STANDIN_CORE_LINE_BYTES=" + std::to_string(10 << 20) +
                  "\nSTANDIN_CORE_FLOOD_BYTES=" + std::to_string(flood) + "\n");
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnectParams)["ok"]);

    // The core writes its 10 MiB line, then the flood, then "flood-done"; meanwhile status is
    // asked for again and again and must always be answered.
    auto logsHold = [&](const std::string& text) {
        for (const char* name : {"core.log", "core.log.1", "core.log.2", "core.log.3"}) {
            if (Slurp(logPath(name)).find(text) != std::string::npos) return true;
        }
        return false;
    };
    int64_t answered = 0;
    statusUntil([&](const Json&) { return logsHold("[out] flood-done"); }, &answered);
    std::printf("status answered %lld times during the flood\n", static_cast<long long>(answered));
    EXPECT_TRUE(platform::Stat(logPath("core.log.1")).has_value()) << "the log rotated";
    EXPECT_FALSE(platform::Stat(logPath("core.log.4")).has_value()) << "only three old logs are kept";
    // The core went on to its normal life after the flood.
    statusUntil([](const Json& s) { return s["state"] == "connected"; });
}

TEST_F(FaultTest, KilledDuringSetConfigLeavesTheOldOrTheNewFile) {
    const ipc::Config a{"10.0.0.1", 11010, "alpha", "secret-alpha", "", "kcp"};
    // As long a secret as the service takes, so a kill can land in the middle of writing it.
    const ipc::Config b{"10.0.0.2", 7000, "bravo", std::string(256, 'b'), "10.126.0.4", "quic"};
    auto params = [](const ipc::Config& c) { return ipc::Encode(c); };
    const std::string fileA = svc::EncodeConfigFile(a), fileB = svc::EncodeConfigFile(b);
    // Any core the service starts from the stored secret ends by itself at once.
    inst.setKnobs("STANDIN_CORE_EXIT_AFTER_MS=1\n");

    std::mt19937 rng(20261215);
    const int64_t cycles = SizeFromEnv("BRIVEL_KILL_CYCLES", kDefaultKillCycles);
    int64_t saves = 0;
    for (int64_t cycle = 0; cycle < cycles; ++cycle) {
        start();
        if (HasFatalFailure()) return;
        std::atomic<bool> stop{false};
        std::atomic<int64_t> done{0};
        std::string refusal;  // what ended the loop before the kill, set before `refused`
        std::atomic<bool> refused{false};
        std::thread writer([&] {
            for (int64_t i = 0; !stop; ++i) {
                auto c = svc->client();
                if (!c) {
                    refusal = "no connection";
                    refused = true;
                    break;
                }
                Json r = c->call("setConfig", token, params(i % 2 ? b : a));
                if (r.is_object() && r["ok"] == true) {
                    ++done;
                } else {
                    refusal = r.dump();
                    refused = true;
                    break;  // the service is gone
                }
            }
        });
        // However this cycle ends, the writer is stopped and joined.
        struct JoinWriter {
            std::function<void()> end;
            ~JoinWriter() { end(); }
        } joinWriter{[&] {
            stop = true;
            svc->kill();
            if (writer.joinable()) writer.join();
        }};
        // Kill at a random moment once the loop is under way.
        ASSERT_TRUE(Eventually([&] { return done > 0 || refused; }, std::chrono::seconds(60)));
        ASSERT_GT(done, 0) << "cycle " << cycle << ": " << refusal << "\n" << Slurp(logPath("svc.log"));
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
        svc->kill();
        stop = true;
        writer.join();
        saves += done;
        const std::string file = Slurp(inst.file("config.json"));
        ASSERT_TRUE(file == fileA || file == fileB) << "cycle " << cycle << ": " << file.size() << " bytes\n"
                                                    << file.substr(0, 200);
    }
    std::printf("%lld kills, %lld completed saves\n", static_cast<long long>(cycles), static_cast<long long>(saves));
    // A temporary file left by a kill does not stand in the way of the next save.
    start();
    EXPECT_EQ(svc->call("setConfig", token, params(a))["ok"], true);
    EXPECT_EQ(Slurp(inst.file("config.json")), fileA);
}

}  // namespace
}  // namespace brivel::testing
