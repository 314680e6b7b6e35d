// Benchmark support.
#include "bench_support.h"

#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#endif
#include <algorithm>
#include <chrono>
#include <filesystem>
#ifdef __linux__
#include <sched.h>
#endif

#include "common/path_clean.h"
#include "common/strings.h"
#include "ipc/codec.h"
#include "platform/system.h"
#include "svc/config.h"
#include "svc/paths.h"
#include "version.h"

namespace brivel::bench {

void SetEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name.c_str(), value.c_str());
#else
    // The 1 overwrites a value that is already set, so a second RealService in one process
    // replaces the data root of the first.
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

// Builds names such as brivel-bench-1a2b3c4d-0: four random bytes as hex keep processes apart, the
// static counter keeps calls within one process apart. The caller removes the directory, as
// ~RealService does.
std::string ScratchDir() {
    static std::atomic<int> n{0};
    uint8_t r[4] = {};
    IgnoreError(platform::RandomBytes(r, sizeof r), "the counter keeps names apart");
    const auto base =
        std::filesystem::temp_directory_path() / ("brivel-bench-" + HexLower(r, 4) + "-" + std::to_string(n++));
    std::filesystem::create_directories(base);
    return base.string();
}

std::string StatusReply() {
    ipc::Status st;
    st.SvcVersion = brivel::kVersion;
    st.State = "disconnected";
    st.Net.Peers = std::make_shared<const ipc::PeerList>();
    st.Net.Tunnel = "udp";
    st.DataAgeSec = -1;
    // The encoded status goes in as raw JSON, not as a quoted string. The closing line feed is
    // what LineClient::exchange waits for.
    return "{\"id\":1,\"ok\":true,\"result\":" + ipc::Encode(st) + "}\n";
}

#ifdef __linux__
struct SplitProcessors::Saved {
    cpu_set_t original;
    // -1 means not chosen. The processors are filled in the order server, client, so client >= 0
    // implies that both are set and that original was read; the other methods test only that.
    int server = -1, client = -1;
};

namespace {
void pinTo(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    (void)sched_setaffinity(0, sizeof one, &one);
}
}  // namespace

SplitProcessors::SplitProcessors() : saved_(std::make_unique<Saved>()) {
    // On failure client stays -1, which turns becomeClient and the destructor into no-ops.
    if (sched_getaffinity(0, sizeof saved_->original, &saved_->original) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE && saved_->client < 0; ++cpu) {
        // Takes the first two processors the thread may use: with 2, 5 and 7 allowed, server
        // becomes 2 and client 5.
        if (!CPU_ISSET(cpu, &saved_->original)) continue;
        (saved_->server < 0 ? saved_->server : saved_->client) = cpu;
    }
    // New threads inherit the affinity of the thread that starts them, so this object must be
    // built before the servers.
    if (saved_->client >= 0) pinTo(saved_->server);
}

SplitProcessors::~SplitProcessors() {
    if (saved_->client >= 0) (void)sched_setaffinity(0, sizeof saved_->original, &saved_->original);
}

// Call it once the servers are running. Their accept threads keep the server's processor and hand
// it on to the connection threads they start later.
void SplitProcessors::becomeClient() {
    if (saved_->client >= 0) pinTo(saved_->client);
}
#else
// The empty definition completes the type, which unique_ptr needs in the defaulted destructor
// below.
struct SplitProcessors::Saved {};
SplitProcessors::SplitProcessors() = default;
SplitProcessors::~SplitProcessors() = default;
void SplitProcessors::becomeClient() {}
#endif

EchoServer::EchoServer(std::string name, std::string reply) : reply_(std::move(reply)) {
    auto l = platform::Listen(name, {});
    if (!l) std::abort();
    listener_ = std::move(*l);
    accept_ = std::thread([this] {
        for (;;) {
            auto c = listener_->accept();
            if (!c) return;
            // Counted before the thread exists, so once the accept thread has been joined, the
            // destructor sees every connection in live_.
            ++live_;
            std::thread([this, conn = std::move(*c)]() mutable {
                brivel::LineSplitter lines(brivel::ipc::kMaxLineBytes);
                bool failed = false;
                for (;;) {
                    auto [buf, room] = lines.space();
                    if (!buf) break;
                    auto got = conn->read(buf, room);
                    if (!got || *got == 0) break;
                    // One read may complete several lines or none; each complete line gets one
                    // reply, and after a failed write the remaining ones are skipped.
                    lines.commit(*got, [&](std::string_view) {
                        if (!failed && !conn->writeAll(reply_)) failed = true;
                    });
                    if (failed) break;
                }
                --live_;
            }).detach();
        }
    });
}

EchoServer::~EchoServer() {
    // Closing the listener makes accept() fail, which ends the accept loop and lets the join
    // return. The detached threads still use reply_ and live_, hence the wait for zero; a
    // connection ends when its client goes, so clients must be closed first.
    listener_->close();
    accept_.join();
    while (live_ > 0) std::this_thread::yield();
}

namespace {

class FixedPeers final : public svc::PeerSource {
public:
    explicit FixedPeers(int n) {
        auto list = std::make_shared<ipc::PeerList>();
        for (int i = 0; i < n; ++i) {
            list->push_back({"10.126." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                             "host-" + std::to_string(i) + ".mesh.example", 12 + i % 200, i % 7, "udp",
                             1048576ull * static_cast<uint64_t>(i), 524288, i % 3 != 0, "FullCone", false});
        }
        snap_ = svc::PeerSnapshot{std::move(list), "10.126.0.4", "udp", ""};
    }
    svc::PeerSnapshot Snapshot() override { return snap_; }
    std::string CoreVersion() override { return "2.1.0"; }
    int64_t DataAge() override { return 1; }

private:
    svc::PeerSnapshot snap_;
};

}  // namespace

RealService::RealService(const std::string& pipe, int peers) {
    dir = ScratchDir();
    // Must precede SaveConfig and the log paths, so that they land in the scratch directory.
    SetEnv("BRIVEL_DATA_ROOT", dir + "/Brivel");
    IgnoreError(svc::SaveConfig(ipc::Config{"203.0.113.5", 11010, "bench-net", "bench-secret", "", "udp"}),
                "without it the service starts no core, which the figures show");
    coreLog = std::make_unique<svc::Logger>(svc::CoreLogPath(), svc::kLogMaxSize, svc::kLogKeep);
    svcLog = std::make_unique<svc::Logger>(svc::SvcLogPath(), svc::kLogMaxSize, svc::kLogKeep);
    core = std::make_unique<svc::CoreManager>(*coreLog);
    poller = std::make_unique<svc::Poller>(*core, *coreLog);
    state = std::make_unique<svc::StateHolder>(ipc::kStateDisconnected);
    config = svc::NewFileConfigStore();
    if (peers > 0) table = std::make_unique<FixedPeers>(peers);
    // The cast gives both branches the common type PeerSource&. The api is handed references, so
    // the objects it uses are built before it.
    api = std::make_unique<svc::ServiceApi>(*core, table ? *table : static_cast<svc::PeerSource&>(*poller), *coreLog,
                                            *svcLog, *config, std::string(48, 'a'), brivel::kVersion, *state);
    server = std::make_unique<svc::Server>(*api, *svcLog, pipe);
    if (!server->Run()) std::abort();
}

RealService::~RealService() {
    // Everything that holds a file in the directory goes first: Windows does not delete open files.
    server.reset();
    poller.reset();
    core.reset();
    coreLog.reset();
    svcLog.reset();
    // With the error code, remove_all reports a failure without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

LineClient::LineClient(const std::string& pipe) {
    auto c = platform::Dial(pipe, std::chrono::seconds(5));
    if (!c) std::abort();
    conn_ = std::move(*c);
}

bool LineClient::roundTrip(const std::string& line) {
    return exchange(line, nullptr);
}

bool LineClient::exchange(const std::string& line, std::string* answer) {
    if (!conn_->writeAll(line)) return false;
    char chunk[65536];
    size_t searched = 0;  // a reply of megabytes is searched once, not again with every piece
    for (;;) {
        if (const size_t lf = buf_.find('\n', searched); lf != std::string::npos) {
            if (answer) answer->assign(buf_, 0, lf + 1);
            // Bytes after the line feed stay in buf_ for the next exchange.
            buf_.erase(0, lf + 1);
            return true;
        }
        searched = buf_.size();
        auto n = conn_->read(chunk, sizeof chunk);
        if (!n || *n == 0) return false;
        buf_.append(chunk, *n);
    }
}

std::string LineClient::fetch(const std::string& line) {
    std::string answer;
    // Empty can only mean failure, since a successful answer holds at least its line feed.
    return exchange(line, &answer) ? answer : std::string();
}

namespace {
// Sorts its own copy, so the caller's order survives. An even count gives the upper middle value:
// 1, 2, 3, 10 yields 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
}  // namespace

RoundTripComparison CompareRoundTrips(LineClient& first, LineClient& second, const std::string& line, int pairs,
                                      int perBlock) {
    using Clock = std::chrono::steady_clock;
    auto block = [&](LineClient& c) {
        const auto t0 = Clock::now();
        for (int i = 0; i < perBlock; ++i) {
            if (!c.roundTrip(line)) std::abort();
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / perBlock;
    };
    std::vector<double> a, b, ratios;
    for (int p = 0; p < pairs; ++p) {
        double ta, tb;
        if (p % 2 == 0) {
            ta = block(first);
            tb = block(second);
        } else {
            tb = block(second);
            ta = block(first);
        }
        a.push_back(ta);
        b.push_back(tb);
        // Dividing within the pair removes drift: pairs of 20 and 10, then 60 and 30, both give 2.
        ratios.push_back(ta / tb);
    }
    return {median(a), median(b), median(ratios)};
}

}  // namespace brivel::bench
