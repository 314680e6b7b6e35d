// Requests per second with many concurrent clients, each opening a connection per request as the
// client program does: the real server doing "status" against the raw echo server, the clients
// spread over processes of their own.
//   load_bench [clients] [seconds]     prints "server_rps N" and "echo_rps N"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/process.h"
#include "platform/system.h"

using namespace brivel;
using namespace brivel::bench;

namespace {

using SteadyClock = std::chrono::steady_clock;

// One process's clients: each connects, asks for status, reads the answer and starts again, until
// stopAt; answers that come within [startAt, stopAt] count. Prints "done N failed M".
int runClients(const std::string& pipe, int clients, SteadyClock::time_point startAt, SteadyClock::time_point stopAt) {
    std::atomic<long> done{0}, failed{0};
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            while (SteadyClock::now() < stopAt) {
                auto c = platform::Dial(pipe, std::chrono::seconds(10));
                if (!c) {
                    ++failed;
                    continue;
                }
                (*c)->setDeadline(platform::Clock::now() + std::chrono::seconds(10));
                std::string line;
                char buf[8192];
                bool ok = (*c)->writeAll("{\"id\":1,\"method\":\"status\"}\n").has_value();
                while (ok && line.find('\n') == std::string::npos) {
                    auto n = (*c)->read(buf, sizeof buf);
                    if (!n || *n == 0) break;
                    line.append(buf, *n);
                }
                const auto at = SteadyClock::now();
                if (line.find("\"ok\":true") == std::string::npos) {
                    ++failed;
                } else if (at >= startAt && at <= stopAt) {
                    ++done;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    std::printf("done %ld failed %ld\n", done.load(), failed.load());
    return 0;
}

// The clients run in processes of their own, as real clients are separate windows, each within the
// pipe's share for one process: a quarter of it, since a client's next connection may be counted
// in before the server has seen its last one end. The steady clock is the machine's, so every
// process counts the same stretch of time.
double measure(const std::string& self, const std::string& pipe, int clients, int seconds) {
    const int perProcess = static_cast<int>(std::max<size_t>(1, svc::ServerLimits{}.perProcess / 4));
    const auto startAt = SteadyClock::now() + std::chrono::seconds(2);  // all of them started by then
    const auto stopAt = startAt + std::chrono::seconds(seconds);
    auto ns = [](SteadyClock::time_point t) { return std::to_string(t.time_since_epoch().count()); };
    std::vector<std::unique_ptr<platform::Child>> children;
    for (int left = clients; left > 0; left -= perProcess) {
        platform::LaunchSpec plan;
        plan.exe = self;
        plan.args = {"--clients", pipe, std::to_string(std::min(left, perProcess)), ns(startAt), ns(stopAt)};
        plan.out = platform::Stdio::Pipe;
        auto child = platform::SystemLauncher().launch(plan);
        if (!child) {
            std::fprintf(stderr, "cannot start a client process: %s\n", child.error().error.message.c_str());
            std::exit(1);
        }
        children.push_back(std::move(*child));
    }
    long count = 0, failed = 0;
    for (auto& child : children) {
        std::string out;
        char buf[256];
        for (;;) {
            auto n = child->stdoutStream()->read(buf, sizeof buf);
            if (!n || *n == 0) break;
            out.append(buf, *n);
        }
        IgnoreError(child->wait(), "its figures are in what it printed");
        long d = 0, f = 0;
        if (std::sscanf(out.c_str(), "done %ld failed %ld", &d, &f) != 2) ++f;
        count += d;
        failed += f;
    }
    if (failed > 0) std::fprintf(stderr, "%s: %ld failed requests\n", pipe.c_str(), failed);
    return static_cast<double>(count) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--clients") {
        auto at = [](const char* ns) { return SteadyClock::time_point(SteadyClock::duration(std::atoll(ns))); };
        return runClients(argv[2], std::atoi(argv[3]), at(argv[4]), at(argv[5]));
    }
    const int clients = argc > 1 ? std::atoi(argv[1]) : 500;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    auto self = platform::ExecutablePath();
    if (!self) return 1;
    double server, echo;
    {
        const std::string pipe = ScratchDir() + "/svc.sock";
        RealService svc(pipe);
        server = measure(*self, pipe, clients, seconds);
    }
    {
        const std::string pipe = ScratchDir() + "/echo.sock";
        EchoServer echoServer(pipe, StatusReply());
        echo = measure(*self, pipe, clients, seconds);
    }
    std::printf("server_rps %.0f\necho_rps %.0f\n", server, echo);
    return 0;
}
