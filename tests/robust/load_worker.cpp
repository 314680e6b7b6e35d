// Clients in a process of their own, as real windows are: the load tests spread their clients over
// several of these so that each stays within the pipe's share for one process.
//   load_worker mix PIPE CLIENTS SECONDS MASKED-SECRET
//       runs the load mix and prints "answered N wrong N failures N", then the first problem
//   load_worker hold PIPE COUNT silent|ping
//       opens COUNT connections (ping: each answers a ping, and again every 10 s), prints
//       "held K of COUNT" with K those still open, and holds them until it is ended
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe.h"
#include "robust/load_mix.h"

#ifdef _WIN32
#include "platform/win32_util.h"
#endif

using namespace brivel;

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool ping(platform::Conn& c) {
    c.setDeadline(platform::Clock::now() + std::chrono::seconds(30));
    if (!c.writeAll("{\"id\":1,\"method\":\"ping\"}\n")) return false;
    std::string got;
    char buf[4096];
    while (got.find('\n') == std::string::npos) {
        auto n = c.read(buf, sizeof buf);
        if (!n || *n == 0) return false;
        got.append(buf, *n);
    }
    return got.find(R"("ok":true)") != std::string::npos;
}

int hold(const std::string& pipe, int count, bool pinging) {
    std::vector<std::unique_ptr<platform::Conn>> held;
    for (int i = 0; i < count; ++i) {
        auto c = platform::Dial(pipe, std::chrono::seconds(30));
        if (!c) {
            say("dial " + std::to_string(i) + ": " + c.error().message);
            return 3;
        }
        held.push_back(std::move(*c));
    }
    // Connections beyond this process's share are closed by the server before they are read.
    auto stillOpen = [&] {
        int open = 0;
        for (auto& c : held) {
            if (c && !ping(*c)) c.reset();
            open += c != nullptr;
        }
        return open;
    };
    say("held " + std::to_string(pinging ? stillOpen() : count) + " of " + std::to_string(count));
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        if (pinging) (void)stillOpen();
    }
}

}  // namespace

static int run(const std::vector<std::string>& args) {
    if (args.size() == 5 && args[0] == "mix") {
        testing::LoadSpec load;
        load.pipe = args[1];
        load.clients = std::atoi(args[2].c_str());
        load.duration = std::chrono::seconds(std::atoi(args[3].c_str()));
        load.maskedSecret = args[4];
        const testing::LoadReport r = testing::RunLoadMix(load);
        say("answered " + std::to_string(r.answered) + " wrong " + std::to_string(r.wrong) + " failures " +
            std::to_string(r.failures));
        say(r.firstProblem);
        return 0;
    }
    if (args.size() == 4 && args[0] == "hold" && (args[3] == "silent" || args[3] == "ping"))
        return hold(args[1], std::atoi(args[2].c_str()), args[3] == "ping");
    std::fputs("usage: load_worker mix PIPE CLIENTS SECONDS MASKED | hold PIPE COUNT silent|ping\n", stderr);
    return 2;
}

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(win32::Narrow(argv[i]));
    return run(args);
}
#else
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
