// Many clients at once, idle connections among them: every request answered correctly, and the
// service back to its idle threads, handles and memory afterwards.
#include "robust/load_mix.h"
#include "robust/process_stats.h"
#include "robust/robust_fixture.h"

namespace brivel::testing {
namespace {

#ifdef _WIN32
constexpr int64_t kDefaultClients = 100, kDefaultSeconds = 20;
#else
constexpr int64_t kDefaultClients = 500, kDefaultSeconds = 60;
#endif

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

class LoadTest : public RealServiceTest {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer holds freed memory back in a quarantine of its own; without it, the
    // service's memory is its own again.
    ScopedEnv asan_{"ASAN_OPTIONS",
                    "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:allocator_release_to_os_interval_ms=0"};
#endif
};

TEST_F(LoadTest, MixedClientsAreAllAnsweredAndLeaveNothingBehind) {
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnectParams)["ok"]);
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["state"] == "connected"; })) << status().dump();

    LoadSpec spec;
    spec.pipe = inst.pipeName;
    spec.maskedSecret = kMaskedSecret;
    // A short warm-up first, so that what the service allocates once is in the idle figures.
    spec.clients = 20;
    spec.duration = std::chrono::seconds(2);
    ASSERT_EQ(RunLoadMix(spec).wrong, 0);
    auto idle = SampleProcess(svc->pid());
    ASSERT_TRUE(idle);

    // Connections that open and never write stay open through the whole run.
    std::vector<std::unique_ptr<PipeClient>> silent;
    for (int i = 0; i < 20; ++i) {
        silent.push_back(PipeClient::Connect(inst.pipeName, std::chrono::seconds(30)));
        ASSERT_TRUE(silent.back());
    }

    spec.clients = static_cast<int>(SizeFromEnv("BRIVEL_LOAD_CLIENTS", kDefaultClients));
    spec.duration = std::chrono::seconds(SizeFromEnv("BRIVEL_LOAD_SECONDS", kDefaultSeconds));
    const LoadReport r = RunLoadMix(spec);
    RecordProperty("answered", std::to_string(r.answered));
    std::printf("%d clients for %lld s: %lld answered, %lld wrong, %lld failures\n", spec.clients,
                static_cast<long long>(spec.duration.count()), static_cast<long long>(r.answered),
                static_cast<long long>(r.wrong), static_cast<long long>(r.failures));
    EXPECT_EQ(r.wrong, 0) << r.firstProblem;
    EXPECT_EQ(r.failures, 0) << r.firstProblem;
    EXPECT_GT(r.answered, spec.clients);

    // The silent ones are still connected and the service still answers everyone else.
    EXPECT_EQ(svc->call("ping")["ok"], true);
    silent.clear();

    // Back to idle: connection threads gone, their handles closed, memory handed back. The
    // poller's tool comes and goes every three seconds, hence a little room; the C runtime's
    // heap keeps a few MiB of arenas for the next busy moment.
    std::optional<ProcessStats> after;
    const bool settled = Eventually(
        [&] {
            after = SampleProcess(svc->pid());
            return after && after->threads <= idle->threads + 2 && after->handles <= idle->handles + 8 &&
                   (!JudgeMemory() || after->residentBytes <= idle->residentBytes + 4 * 1024 * 1024);
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(after);
    std::printf("idle: %lld threads, %lld handles, %lld KiB; after: %lld threads, %lld handles, %lld KiB\n",
                static_cast<long long>(idle->threads), static_cast<long long>(idle->handles),
                static_cast<long long>(idle->residentBytes / 1024), static_cast<long long>(after->threads),
                static_cast<long long>(after->handles), static_cast<long long>(after->residentBytes / 1024));
    EXPECT_TRUE(settled);
}

}  // namespace
}  // namespace brivel::testing
