// The pipe server as a whole on a real socket: a bounded set of serving threads, connections that
// hold on too long are let go, and the server keeps serving whatever accepting runs into.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/json.h"
#include "support/service_fakes.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "svc/ipcserver.h"

namespace brivel::svc {
namespace {

using namespace std::chrono_literals;

int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

class PipeServerTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string pipe = dir.file("svc.sock");
    Logger coreLog{dir.file("core.log"), kLogMaxSize, kLogKeep};
    Logger svcLog{dir.file("svc.log"), kLogMaxSize, kLogKeep};
    testing::FakeCore core;
    testing::FakePeers peers;
    testing::MemoryStore store;
    StateHolder state{ipc::kStateDisconnected};
    ServiceApi api{core, peers, coreLog, svcLog, store, std::string(48, 'a'), "0.5.10", state};
    Server server{api, svcLog, pipe};

    std::unique_ptr<platform::Conn> dial() {
        auto c = platform::Dial(pipe, 10s);
        return c ? std::move(*c) : nullptr;
    }
    // Reads one line, waiting at most `limit` (a safety net: the tests expect an answer).
    static std::optional<std::string> readLine(platform::Conn& c, std::chrono::seconds limit = 30s) {
        c.setDeadline(platform::Clock::now() + limit);
        std::string line;
        char ch;
        for (;;) {
            auto n = c.read(&ch, 1);
            if (!n || *n == 0) return std::nullopt;
            if (ch == '\n') return line;
            line += ch;
        }
    }
    // True when the server ends the connection (EOF) before `limit`.
    static bool closedByServer(platform::Conn& c, std::chrono::seconds limit = 30s) {
        c.setDeadline(platform::Clock::now() + limit);
        char buf[4096];
        for (;;) {
            auto n = c.read(buf, sizeof buf);
            if (!n) return false;  // our own time-out: still open
            if (*n == 0) return true;
        }
    }
};

TEST_F(PipeServerTest, ThreadsComeWithClientsUpToTheLimitServeOneConnectionEachAndTheRestWait) {
    ServerLimits limits;
    limits.connections = 4;
    limits.spare = 2;
    server.setLimits(limits);
    // A thread alive throughout: a runtime that starts one of its own with the first thread
    // (TSan) has done so before the count, and no thread is on its way out while counting.
    std::promise<void> done;
    std::thread keeper([f = done.get_future()]() mutable { f.wait(); });
    const int before = threadCount();
    auto threadsAre = [&](int n) { return testing::Eventually([&] { return threadCount() == n; }, 60s); };
    ASSERT_TRUE(server.Run());
    EXPECT_EQ(threadCount(), before + 2);  // idle: the spare threads wait for clients

    // Twenty clients, each keeping its connection after its answer: four are served at a time.
    std::vector<std::unique_ptr<platform::Conn>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(dial());
        ASSERT_TRUE(clients.back());
        ASSERT_TRUE(clients.back()->writeAll(R"({"id":)" + std::to_string(i + 1) +
                                             R"(,"method":"ping"})"
                                             "\n"));
    }
    int answered = 0;
    while (answered < 20) {
        // The four being served answer; their leaving lets the next four in.
        for (int k = 0; k < 4; ++k, ++answered) {
            auto line = readLine(*clients[answered]);
            ASSERT_TRUE(line) << answered;
            EXPECT_NE(line->find(R"("id":)" + std::to_string(answered + 1)), std::string::npos);
        }
        // Four connections served: four threads, and no fifth waiting (the limit). A thread that
        // ended and was replaced may still be listed for a moment.
        if (answered == 4) {
            EXPECT_EQ(threadCount(), before + 4);
        }
        EXPECT_TRUE(testing::Eventually([&] { return threadCount() <= before + 4; }, 60s)) << threadCount() - before;
        for (int k = answered - 4; k < answered; ++k) clients[k].reset();
    }
    // The clients gone, the threads beyond the spare ones end.
    EXPECT_TRUE(threadsAre(before + 2)) << threadCount() - before;
    // And the server still serves, starting threads again as clients come.
    std::vector<std::unique_ptr<platform::Conn>> again;
    for (int i = 0; i < 3; ++i) {
        again.push_back(dial());
        ASSERT_TRUE(again.back());
        ASSERT_TRUE(again.back()->writeAll(R"({"id":1,"method":"ping"})"
                                           "\n"));
        ASSERT_TRUE(readLine(*again.back()));
    }
    EXPECT_TRUE(threadsAre(before + 4)) << threadCount() - before;  // three served, one waiting
    server.Shutdown();
    EXPECT_TRUE(threadsAre(before)) << threadCount() - before;
    done.set_value();
    keeper.join();
}

TEST_F(PipeServerTest, NoSpareThreadsStillLeavesOneWaiting) {
    // With no spare threads asked for, the last thread must still wait for clients.
    ServerLimits limits;
    limits.connections = 2;
    limits.spare = 0;
    server.setLimits(limits);
    ASSERT_TRUE(server.Run());
    for (int round = 0; round < 3; ++round) {
        auto a = dial(), b = dial();
        ASSERT_TRUE(a && b);
        for (auto* c : {a.get(), b.get()}) {
            ASSERT_TRUE(c->writeAll(R"({"id":1,"method":"ping"})"
                                    "\n"));
            ASSERT_TRUE(readLine(*c)) << round;
        }
    }
    server.Shutdown();
}

TEST_F(PipeServerTest, AConnectionWithoutACompleteLineIsClosed) {
    ServerLimits limits;
    limits.idle = 200ms;
    server.setLimits(limits);
    ASSERT_TRUE(server.Run());
    auto c = dial();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->writeAll(R"({"id":1,"method":"pi)"));  // and then nothing more
    EXPECT_TRUE(closedByServer(*c));
    // Lines keep a connection: each one starts the wait anew.
    auto busy = dial();
    ASSERT_TRUE(busy);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(busy->writeAll(R"({"id":1,"method":"ping"})"
                                   "\n"));
        ASSERT_TRUE(readLine(*busy));
    }
    server.Shutdown();
}

TEST_F(PipeServerTest, AnAnswerTheClientDoesNotTakeEndsTheConnectionAndFreesItsThread) {
    ServerLimits limits;
    limits.connections = 1;
    limits.replyWrite = 200ms;
    limits.pipeBuffer = 0;
    server.setLimits(limits);
    ASSERT_TRUE(server.Run());
    // A client that writes requests and never reads: the answers pile up until the server's
    // writes can go no further.
    auto flooder = dial();
    ASSERT_TRUE(flooder);
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += R"({"id":1,"method":"status"})"
                "\n";
    std::thread writer([&] {
        flooder->setDeadline(platform::Clock::now() + 60s);
        IgnoreError(flooder->writeAll(many), "the server may cut the flood off: that is the point");
    });
    // The only serving thread is free again once the flooder is let go.
    auto next = dial();
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->writeAll(R"({"id":2,"method":"ping"})"
                               "\n"));
    auto answer = readLine(*next, 60s);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find(R"("id":2)"), std::string::npos);
    flooder->close();
    writer.join();
    server.Shutdown();
}

// One process's connections beyond its share are closed before anything is read, and logged once
// (within a minute), so the rest of the pipe stays free for everyone else.
TEST_F(PipeServerTest, ConnectionsBeyondTheProcesssShareAreClosedAtOnce) {
    ServerLimits limits;
    limits.perProcess = 2;
    limits.idle = 120s;  // nothing but the share closes a connection here
    server.setLimits(limits);
    ASSERT_TRUE(server.Run());
    auto ping = [](platform::Conn& c) {
        return c.writeAll("{\"id\":1,\"method\":\"ping\"}\n") && readLine(c, 30s).has_value();
    };
    auto a = dial(), b = dial();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(ping(*a));
    ASSERT_TRUE(ping(*b));
    for (int i = 0; i < 2; ++i) {
        auto over = dial();
        ASSERT_TRUE(over);
        EXPECT_TRUE(closedByServer(*over, 20s)) << i;
    }
    // The two held ones are still served.
    EXPECT_TRUE(ping(*a));
    EXPECT_TRUE(ping(*b));
    // One ends: its place is the process's again, once the server has seen it go.
    a.reset();
    EXPECT_TRUE(testing::Eventually(
        [&] {
            auto again = dial();
            return again && ping(*again);
        },
        30s));
    server.Shutdown();
    const std::string log = testing::ReadFile(dir.file("svc.log"));
    const std::string line = "IPC 连接超出配额, 已关闭: 进程 " + std::to_string(::getpid()) +
                             " 用户 uid:" + std::to_string(::getuid()) + ", 单个进程已占 2 个 (上限 2)";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    size_t lines = 0;
    for (size_t at = log.find("IPC 连接超出配额"); at != std::string::npos; at = log.find("IPC 连接超出配额", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

// A connection that keeps talking is still let go at the end of its life.
TEST_F(PipeServerTest, AConnectionEndsAtItsLifetimeWhateverItSends) {
    ServerLimits limits;
    limits.lifetime = 300ms;
    limits.idle = 120s;
    server.setLimits(limits);
    ASSERT_TRUE(server.Run());
    auto c = dial();
    ASSERT_TRUE(c);
    const auto began = platform::Clock::now();
    int answered = 0;
    bool ended = false;
    while (platform::Clock::now() - began < 20s) {
        if (!c->writeAll("{\"id\":1,\"method\":\"ping\"}\n") || !readLine(*c, 30s)) {
            ended = true;
            break;
        }
        ++answered;
        std::this_thread::sleep_for(20ms);  // a client that pings now and then, not a flood
    }
    EXPECT_TRUE(ended) << "still served after 20 s";
    EXPECT_GE(answered, 1);
    EXPECT_GE(platform::Clock::now() - began, 300ms);
    server.Shutdown();
}

// Accepting fails now and then (no more instances, resources short): the server logs it once a
// minute per kind of failure, waits a little and goes on serving.
class FlakyListener final : public platform::Listener {
public:
    FlakyListener(std::unique_ptr<platform::Listener> real, int failures) : real_(std::move(real)), left_(failures) {}
    Result<std::unique_ptr<platform::Conn>> accept() override {
        if (left_.fetch_sub(1) > 0) return Fail(Error("All pipe instances are busy.", 231));
        return real_->accept();
    }
    void close() override { real_->close(); }

private:
    std::unique_ptr<platform::Listener> real_;
    std::atomic<int> left_;
};

TEST_F(PipeServerTest, FailedAcceptsAreLoggedOnceAMinuteAndServingGoesOn) {
    ServerLimits limits;
    limits.connections = 2;
    server.setLimits(limits);
    server.setListen([](const std::string& name,
                        const platform::ListenOptions& options) -> Result<std::unique_ptr<platform::Listener>> {
        auto real = platform::Listen(name, options);
        if (!real) return Fail(real.error());
        return std::unique_ptr<platform::Listener>(std::make_unique<FlakyListener>(std::move(*real), 6));
    });
    ASSERT_TRUE(server.Run());
    for (int i = 0; i < 3; ++i) {
        auto c = dial();
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->writeAll(R"({"id":1,"method":"ping"})"
                                "\n"));
        EXPECT_TRUE(readLine(*c));
    }
    server.Shutdown();
    const std::string log = testing::ReadFile(dir.file("svc.log"));
    size_t lines = 0;
    for (size_t at = log.find("IPC accept 失败, 稍后重试: All pipe instances are busy."); at != std::string::npos;
         at = log.find("IPC accept 失败", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

}  // namespace
}  // namespace brivel::svc
