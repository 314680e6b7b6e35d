// Requests per second with many concurrent clients, each opening a connection per request as the
// client program does: the real server doing "status" against the raw echo server.
//   load_bench [clients] [seconds]     prints "server_rps N" and "echo_rps N"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_support.h"

using namespace brivel;
using namespace brivel::bench;

namespace {

// Each client thread repeats dial, request, reply and hang-up until stop is set. Failures are
// retried at once and stay out of the rate. The result is divided by seconds, which must be above
// zero.
double measure(const std::string& pipe, int clients, int seconds) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0}, failed{0};
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            while (!stop) {
                auto c = platform::Dial(pipe, std::chrono::seconds(10));
                if (!c) {
                    ++failed;
                    continue;
                }
                (*c)->setDeadline(platform::Clock::now() + std::chrono::seconds(10));
                std::string line;
                char buf[8192];
                bool ok = (*c)->writeAll("{\"id\":1,\"method\":\"status\"}\n").has_value();
                // A reply may arrive in pieces, so reading goes on until a newline, the end of the
                // connection or an error.
                while (ok && line.find('\n') == std::string::npos) {
                    auto n = (*c)->read(buf, sizeof buf);
                    if (!n || *n == 0) break;
                    line.append(buf, *n);
                }
                // Judged by text alone, so the service and the echo reply must both spell it this
                // way.
                if (line.find("\"ok\":true") != std::string::npos) {
                    ++done;
                } else {
                    ++failed;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Read before stop is set, so requests that finish during the wind-down do not raise the rate:
    // 50,000 in 5 seconds gives 10,000.
    const long count = done.load();
    stop = true;
    // The threads use this function's locals by reference and must end before it returns. They
    // look at stop only between requests.
    for (auto& t : threads) t.join();
    if (failed > 0) std::fprintf(stderr, "%s: %ld failed requests\n", pipe.c_str(), failed.load());
    return static_cast<double>(count) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 500;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    double server, echo;
    {
        const std::string pipe = ScratchDir() + "/svc.sock";
        // The block ends the service before the echo server starts, so the two never compete for
        // the machine.
        RealService svc(pipe);
        server = measure(pipe, clients, seconds);
    }
    {
        const std::string pipe = ScratchDir() + "/echo.sock";
        EchoServer echoServer(pipe, StatusReply());
        echo = measure(pipe, clients, seconds);
    }
    std::printf("server_rps %.0f\necho_rps %.0f\n", server, echo);
    return 0;
}
