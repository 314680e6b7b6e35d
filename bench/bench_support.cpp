// Benchmark support.
#include "bench_support.h"

#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#endif
#include <filesystem>

#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/system.h"
#include "svc/paths.h"
#include "ipc/codec.h"
#include "svc/config.h"
#include "version.h"

namespace brivel::bench {

void SetEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

std::string ScratchDir() {
    static std::atomic<int> n{0};
    uint8_t r[4] = {};
    (void)platform::RandomBytes(r, sizeof r);
    const auto base = std::filesystem::temp_directory_path() /
                      ("brivel-bench-" + HexLower(r, 4) + "-" + std::to_string(n++));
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
    return "{\"id\":1,\"ok\":true,\"result\":" + ipc::Encode(st) + "}\n";
}

EchoServer::EchoServer(std::string name, std::string reply) : reply_(std::move(reply)) {
    auto l = platform::Listen(name, {});
    if (!l) std::abort();
    listener_ = std::move(*l);
    accept_ = std::thread([this] {
        for (;;) {
            auto c = listener_->accept();
            if (!c) return;
            ++live_;
            std::thread([this, conn = std::move(*c)]() mutable {
                brivel::LineSplitter lines(brivel::ipc::kMaxLineBytes);
                bool failed = false;
                for (;;) {
                    auto [buf, room] = lines.space();
                    if (!buf) break;
                    auto got = conn->read(buf, room);
                    if (!got || *got == 0) break;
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
    listener_->close();
    accept_.join();
    while (live_ > 0) std::this_thread::yield();
}

RealService::RealService(const std::string& pipe) {
    dir = ScratchDir();
    SetEnv("BRIVEL_DATA_ROOT", dir + "/Brivel");
    (void)svc::SaveConfig(ipc::Config{"203.0.113.5", 11010, "bench-net", "bench-secret", "", "udp"});
    coreLog = std::make_unique<svc::Logger>(svc::CoreLogPath(), svc::kLogMaxSize, svc::kLogKeep);
    svcLog = std::make_unique<svc::Logger>(svc::SvcLogPath(), svc::kLogMaxSize, svc::kLogKeep);
    core = std::make_unique<svc::CoreManager>(*coreLog);
    poller = std::make_unique<svc::Poller>(*core, *coreLog);
    state = std::make_unique<svc::StateHolder>(ipc::kStateDisconnected);
    api = std::make_unique<svc::ServiceApi>(*core, *poller, *coreLog, *svcLog, svc::FileConfigStore(),
                                            std::string(48, 'a'), brivel::kVersion, *state);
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
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

LineClient::LineClient(const std::string& pipe) {
    auto c = platform::Dial(pipe, std::chrono::seconds(5));
    if (!c) std::abort();
    conn_ = std::move(*c);
}

bool LineClient::roundTrip(const std::string& line) {
    if (!conn_->writeAll(line)) return false;
    char chunk[65536];
    for (;;) {
        if (const size_t lf = buf_.find('\n'); lf != std::string::npos) {
            buf_.erase(0, lf + 1);
            return true;
        }
        auto n = conn_->read(chunk, sizeof chunk);
        if (!n || *n == 0) return false;
        buf_.append(chunk, *n);
    }
}

}  // namespace brivel::bench
