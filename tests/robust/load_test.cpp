// Many clients at once, idle connections among them: every request answered correctly, and the
// service back to its idle threads, handles and memory afterwards.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "robust/load_mix.h"
#include "robust/process_stats.h"
#include "support/service_fixture.h"
#include "svc/ipcserver.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace brivel::testing {
namespace {

#ifdef _WIN32
constexpr int64_t kDefaultClients = 100, kDefaultSeconds = 20;
// Under Wine the working set also holds Wine's own per-thread memory, which it hands back lazily;
// it moves by about a MiB between like runs without anything of ours growing.
constexpr int64_t kGrowthAllowance = 3 * 1024 * 1024;
#else
constexpr int64_t kDefaultClients = 500, kDefaultSeconds = 60;
// glibc gives heap pages back only from the top of the heap, so whether the read buffers of a burst
// of connections (8 KiB each, 4 MiB for 500) stay resident depends on where the last long-lived block
// of the run landed: like runs end anywhere between about 4 and 7.6 MiB. A leak of 128 bytes per
// request would still add 5 MiB in the second run.
constexpr int64_t kGrowthAllowance = 5 * 1024 * 1024;
#endif

// What a burst may leave resident once the service is idle again (the heap keeps some of it for
// the next busy moment), judged after the first run.
constexpr int64_t kIdleAllowance = 8 * 1024 * 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// Memory is judged only for a service built without sanitizers: theirs keeps freed memory and
// per-thread caches of its own. (scripts/test runs this test once more against a plain build.)
bool JudgeMemory() {
    const char* other = std::getenv("BRIVEL_SERVICE_DIR");
    return !kSanitizedBuild || (other && *other);
}

// The clients are spread over worker processes, as real clients are separate windows, each within
// the pipe's share for one process. A client's next connection can be counted in before the server
// has seen its last one end, so a process may briefly hold more connections than it has clients:
// a quarter of the share per process stays clear of it.
const int kClientsPerWorker = static_cast<int>(std::max<size_t>(1, svc::ServerLimits{}.perProcess / 4));

LoadReport RunLoadInWorkers(const LoadSpec& load) {
    std::vector<std::unique_ptr<Helper>> workers;
    for (int left = load.clients; left > 0; left -= kClientsPerWorker) {
        workers.push_back(std::make_unique<Helper>(
            "load_worker", std::vector<std::string>{"mix", load.pipe, std::to_string(std::min(left, kClientsPerWorker)),
                                                    std::to_string(load.duration.count()), load.maskedSecret}));
    }
    LoadReport total;
    for (auto& w : workers) {
        const uint32_t code = w->waitExit();
        const std::string out = w->out();
        long long answered = 0, wrong = 0, failures = 0;
        if (code != 0 ||
            std::sscanf(out.c_str(), "answered %lld wrong %lld failures %lld", &answered, &wrong, &failures) != 3) {
            ++total.failures;
            if (total.firstProblem.empty()) total.firstProblem = "worker (exit " + std::to_string(code) + "): " + out;
            continue;
        }
        total.answered += answered;
        total.wrong += wrong;
        total.failures += failures;
        const size_t lf = out.find('\n');
        const std::string problem = lf == std::string::npos ? "" : TrimSpaceCopy(out.substr(lf + 1));
        if (total.firstProblem.empty()) total.firstProblem = problem;
    }
    return total;
}

class LoadTest : public RealServiceTest {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer holds freed memory back in a quarantine of its own; without it, the
    // service's memory is its own again.
    ScopedEnv asan_{"ASAN_OPTIONS",
                    "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:allocator_release_to_os_interval_ms=0"};
#endif
};

// The leak check below stands on this: open files show in the handle count, also under Wine
// (where the system's own count says 0 for every process).
TEST(ProcessStats, OpenFilesShowInTheHandleCount) {
    TempDir dir;
#ifdef _WIN32
    const uint32_t self = GetCurrentProcessId();
#else
    const uint32_t self = static_cast<uint32_t>(getpid());
#endif
    auto before = SampleProcess(self);
    ASSERT_TRUE(before);
    std::vector<std::FILE*> files;
    for (int i = 0; i < 64; ++i) files.push_back(std::fopen(dir.file("f" + std::to_string(i)).c_str(), "wb"));
    auto during = SampleProcess(self);
    for (std::FILE* f : files)
        if (f) std::fclose(f);
    ASSERT_TRUE(during);
    EXPECT_GE(during->handles - before->handles, 64) << before->handles << " -> " << during->handles;
    EXPECT_GT(during->threads, 0);
}

TEST_F(LoadTest, MixedClientsAreAllAnsweredAndLeaveNothingBehind) {
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnectParams)["ok"]);
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["state"] == "connected"; })) << status().dump();

    LoadSpec load;
    load.pipe = inst.pipeName;
    load.maskedSecret = kMaskedSecret;
    // A short warm-up first, so that what the service allocates once is in the idle figures.
    load.clients = 20;
    load.duration = std::chrono::seconds(2);
    ASSERT_EQ(RunLoadInWorkers(load).wrong, 0);
    auto idle = SampleProcess(svc->pid());
    ASSERT_TRUE(idle);

    // Back to idle threads and handles: connection threads gone, their handles closed (the server
    // joins threads that ended when it starts the next one: a request now and then lets it). The
    // poller's tool comes and goes every three seconds, hence a little room. Where memory is
    // judged, the resident size must also come down to `memoryBound`: the heap gives back what a
    // burst used a while after the threads that used it have ended, so one sample taken as the
    // threads settle may still hold it.
    auto settle = [&](const char* when, int64_t memoryBound) {
        std::optional<ProcessStats> now;
        const bool settled = Eventually(
            [&] {
                (void)svc->call("ping");
                now = SampleProcess(svc->pid());
                return now && now->threads <= idle->threads + 2 && now->handles <= idle->handles + 8 &&
                       (!JudgeMemory() || now->residentBytes <= memoryBound);
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(settled) << when;
        std::printf("%s: %lld threads, %lld handles, %lld KiB (idle: %lld, %lld, %lld KiB)\n", when,
                    static_cast<long long>(now->threads), static_cast<long long>(now->handles),
                    static_cast<long long>(now->residentBytes / 1024), static_cast<long long>(idle->threads),
                    static_cast<long long>(idle->handles), static_cast<long long>(idle->residentBytes / 1024));
        return *now;
    };
    auto run = [&](const char* what) {
        const LoadReport r = RunLoadInWorkers(load);
        std::printf("%s: %d clients for %lld s: %lld answered, %lld wrong, %lld failures\n", what, load.clients,
                    static_cast<long long>(load.duration.count()), static_cast<long long>(r.answered),
                    static_cast<long long>(r.wrong), static_cast<long long>(r.failures));
        EXPECT_EQ(r.wrong, 0) << r.firstProblem;
        EXPECT_EQ(r.failures, 0) << r.firstProblem;
        EXPECT_GT(r.answered, load.clients);
    };

    // Connections that open and never write stay open through the whole first run: twenty, from
    // two processes, so that each holds fewer than its share.
    std::vector<std::unique_ptr<Helper>> silent;
    for (int i = 0; i < 2; ++i) {
        silent.push_back(
            std::make_unique<Helper>("load_worker", std::vector<std::string>{"hold", inst.pipeName, "10", "silent"}));
        ASSERT_EQ(silent.back()->waitLine("held ").value_or("nothing"), "held 10 of 10") << silent.back()->out();
    }
    load.clients = static_cast<int>(SizeFromEnv("BRIVEL_LOAD_CLIENTS", kDefaultClients));
    load.duration = std::chrono::seconds(SizeFromEnv("BRIVEL_LOAD_SECONDS", kDefaultSeconds));
    run("first run");
    // The silent ones are still connected and the service still answers everyone else.
    EXPECT_EQ(svc->call("ping")["ok"], true);
    silent.clear();
    const ProcessStats first = settle("after the first run", idle->residentBytes + kIdleAllowance);

    // A second, shorter run: whatever a request leaked would show as growth over the first.
    load.duration = std::max(std::chrono::seconds(5), load.duration / 3);
    run("second run");
    const ProcessStats second = settle("after the second run", first.residentBytes + kGrowthAllowance);

    if (JudgeMemory()) {
        // The C runtime's heap keeps some of what a burst used (pages it cannot give back yet,
        // spare arenas) for the next busy moment: bounded, and not growing run after run.
        EXPECT_LE(first.residentBytes, idle->residentBytes + kIdleAllowance);
        EXPECT_LE(second.residentBytes, first.residentBytes + kGrowthAllowance);
    }
}

}  // namespace
}  // namespace brivel::testing
