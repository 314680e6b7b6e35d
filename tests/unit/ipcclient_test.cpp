// The client's pipe calls: address splitting, reply handling, and who may receive the token.
#include <gtest/gtest.h>

#include <condition_variable>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ipcclient/client.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "ui/display.h"

namespace brivel::ipcclient {
namespace {

using testing::ScopedEnv;
using testing::ScriptedServer;
using testing::TempDir;

// Exercises the client side of the pipe protocol against a scripted server on a socket in a
// temporary directory. The CallTest fixture points BRIVEL_PIPE_NAME at that socket, and the tests
// then run with nobody listening, with canned replies, and with a server check that accepts or
// rejects. The check set by SetServerCheck outlives a single call, so a test that sets it relies
// on the fixture's teardown to clear it. The SplitHostPort and ServerIsTrusted tables need no
// socket and feed their values in directly.
TEST(SplitHostPort, Table) {
    struct Case {
        const char* in;
        const char* host;
        int64_t port;
    } cases[] = {
        {"", "", 11010},
        {"   ", "", 11010},
        {" 10.0.0.1 ", "10.0.0.1", 11010},
        {"10.0.0.1:9000", "10.0.0.1", 9000},
        {"tcp://10.0.0.1:9000", "10.0.0.1", 9000},
        {"udp://10.0.0.1:9000", "10.0.0.1", 9000},
        {"[fd00::1]:9000", "[fd00::1]", 9000},
        {"[fd00::1]", "[fd00::1]", 11010},
        {"fd00::1", "fd00::1", 11010},
        {"10.0.0.1:abc", "10.0.0.1:abc", 11010},
        {"10.0.0.1:", "10.0.0.1:", 11010},
        {":9000", ":9000", 11010},
        {"10.0.0.1:+80", "10.0.0.1", 80},
        {"10.0.0.1:-1", "10.0.0.1", -1},
        {"tcp://10.0.0.1:9000/x", "10.0.0.1:9000/x", 11010},
        {"tcp://", "", 11010},
        {"h:99999999999999999999", "h:99999999999999999999", 11010},
    };
    for (const auto& c : cases) {
        auto [host, port] = SplitHostPort(c.in, 11010);
        EXPECT_EQ(host, c.host) << c.in;
        EXPECT_EQ(port, c.port) << c.in;
    }
}

// The reply the scripted server sends next (set by the test, read by the server's thread).
class Reply {
public:
    // The test thread assigns while the server's thread may be in get(), so both take the lock.
    // The argument is already a separate copy, and under the lock it is only moved.
    void operator=(std::string r) {
        std::lock_guard<std::mutex> lock(mu_);
        text_ = std::move(r);
    }
    // Returns a copy, as a reference would be read after the lock is released.
    std::string get() {
        std::lock_guard<std::mutex> lock(mu_);
        return text_;
    }

private:
    std::mutex mu_;
    std::string text_;
};

// Declaration order matters: pipe is built from dir and env from pipe, and members are initialised
// from top to bottom. They are destroyed in reverse, so the directory goes last.
class CallTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string pipe = dir.file("svc.sock");
    ScopedEnv env{"BRIVEL_PIPE_NAME", pipe};
    // Runs after a failed ASSERT too, so a lambda installed by one test cannot decide for the
    // next.
    void TearDown() override { SetServerCheck(nullptr); }
};

TEST_F(CallTest, ServiceMissingIsNotRunning) {
    auto r = Call(ipc::Method::Status, std::nullopt, "");
    ASSERT_FALSE(r);
    EXPECT_TRUE(IsNotRunning(r.error()));
    EXPECT_EQ(r.error().message, "服务未运行");
    EXPECT_FALSE(IsNotRunning(Error("服务未运行")));  // identity, not text
}

TEST_F(CallTest, NoServerIsKnownAtOnceAndNotWaitedFor) {
    // A missing socket, and one left behind with nobody listening: both are "no server". The
    // time-out is long on purpose: waiting would end in "i/o timeout" instead.
    auto missing = platform::Dial(pipe, std::chrono::seconds(120), platform::DialWait::ForFreeInstance);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, static_cast<uint32_t>(ENOENT)) << missing.error().message;

    // The stale socket is made by hand: bind creates the file, listen is never called, and close
    // does not remove the file.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path has to fit sun_path with its terminator; snprintf cuts a longer one short, and bind
    // would then create another file than the one dialled.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", pipe.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // the file stays, nobody listens
    auto stale = platform::Dial(pipe, std::chrono::seconds(120), platform::DialWait::ForFreeInstance);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, static_cast<uint32_t>(ECONNREFUSED)) << stale.error().message;
    // The stale file is still at the pipe's path, so this shows that a refused connection, like a
    // missing socket, comes out of Call as "not running".
    auto r = Call(ipc::Method::Status, std::nullopt, "");
    ASSERT_FALSE(r);
    EXPECT_TRUE(IsNotRunning(r.error()));
}

TEST_F(CallTest, RequestLineAndReplyTable) {
    Reply reply;
    ScriptedServer server(pipe, [&](const std::string&) { return reply.get(); });
    struct Case {
        std::string reply;
        bool ok;
        // The expected text follows an order: EPERM gives a fixed message whatever the server
        // wrote, otherwise the server's message is used, then its error code, then nothing.
        std::string error;
    } cases[] = {
        {"{\"id\":1,\"ok\":true,\"result\":{\"version\":\"0.5.10\"}}\n", true, ""},
        {"{\"id\":1,\"ok\":false,\"error\":\"EPERM\",\"message\":\"something else\"}\n", false, "需要管理员权限"},
        {"{\"id\":1,\"ok\":false,\"error\":\"EBADREQ\"}\n", false, "EBADREQ"},
        {"{\"id\":1,\"ok\":false,\"error\":\"EBADREQ\",\"message\":\"密钥不能为空\"}\n", false, "密钥不能为空"},
        {"{\"id\":1,\"ok\":false}\n", false, ""},
        {"{\"id\":1,\"ok\":true,\"result\":{}}", false, "读响应失败: EOF"},  // complete JSON, no LF
        {"", false, "读响应失败: EOF"},
        {"not json\n", false, "响应不是合法 JSON"},
        {"{\"id\":\"1\",\"ok\":true}\n", false, "响应不是合法 JSON"},
    };
    for (const auto& c : cases) {
        // Has to be set before the call, since the handler fetches the reply when the request
        // arrives.
        reply = c.reply;
        // A new record for each row, so a version decoded earlier cannot satisfy a later check.
        ipc::PingResult out;
        auto r = CallInto(ipc::Method::Ping, std::nullopt, "", out);
        EXPECT_EQ(r.has_value(), c.ok) << c.reply;
        if (!r) {
            EXPECT_EQ(r.error().message, c.error) << c.reply;
        } else {
            EXPECT_EQ(out.Version, "0.5.10");
        }
    }
    // An absent token and absent params leave their keys out of the line instead of sending them
    // empty.
    EXPECT_EQ(server.requests().front(), R"({"id":1,"method":"ping"})");
}

// A request that got no answer in time may still take effect; one the service cut off did not get
// an answer either. The window tells them apart from the rest, and says each in Chinese.
TEST_F(CallTest, AnswerlessAndCutOffRequestsAreToldApartAndSaidInChinese) {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false, stall = true;
    ScriptedServer server(pipe, [&](const std::string&) {
        std::unique_lock lock(mu);
        if (stall) cv.wait(lock, [&] { return release; });  // until the client has given up
        return std::string();                               // then closed without an answer
    });
    auto timedOut = Call(ipc::Method::Status, std::nullopt, "");
    {
        std::lock_guard lock(mu);
        release = true;
        stall = false;
    }
    cv.notify_all();
    ASSERT_FALSE(timedOut);
    EXPECT_TRUE(IsTimeout(timedOut.error())) << timedOut.error().message;
    EXPECT_FALSE(IsCutOff(timedOut.error()));
    EXPECT_EQ(ui::UserErrorText(timedOut.error()), "等待服务响应超时");

    auto cutOff = Call(ipc::Method::Status, std::nullopt, "");
    ASSERT_FALSE(cutOff);
    EXPECT_TRUE(IsCutOff(cutOff.error())) << cutOff.error().message;
    EXPECT_FALSE(IsTimeout(cutOff.error()));
    EXPECT_EQ(cutOff.error().message, "读响应失败: EOF");
    EXPECT_EQ(ui::UserErrorText(cutOff.error()), "服务中断了连接");

    EXPECT_EQ(ui::UserErrorText(ErrNotRunning()), "服务未运行");
    EXPECT_EQ(ui::UserErrorText(Error("端口不合法")), "端口不合法");  // the service's own words
}

TEST_F(CallTest, ResultHandling) {
    Reply reply;
    ScriptedServer server(pipe, [&](const std::string&) { return reply.get(); });
    ipc::Config cfg;
    cfg.Controller = "untouched";
    reply = "{\"id\":1,\"ok\":true}\n";  // no result leaves the record as it was
    ASSERT_TRUE(CallInto(ipc::Method::GetConfig, std::nullopt, "", cfg));
    EXPECT_EQ(cfg.Controller, "untouched");
    reply = "{\"id\":1,\"ok\":true,\"result\":{\"controller\":\"c\",\"port\":\"x\"}}\n";
    auto r = CallInto(ipc::Method::GetConfig, std::nullopt, "", cfg);
    ASSERT_FALSE(r);  // the decoder's error comes back
    EXPECT_NE(r.error().message.find("port"), std::string::npos);
    // Integers pass through double precision: exact to 2^53, rounded above.
    reply = "{\"id\":1,\"ok\":true,\"result\":{\"rxBytes\":9007199254740993,\"txBytes\":12}}\n";
    ipc::Peer p;
    ASSERT_TRUE(CallInto(ipc::Method::Status, std::nullopt, "", p));
    // 9007199254740993 is 2^53 + 1, halfway between the doubles ending in 992 and 994; the tie
    // goes to the even one, 992.
    EXPECT_EQ(p.RxBytes, 9007199254740992u);
    EXPECT_EQ(p.TxBytes, 12u);
}

TEST_F(CallTest, TokenAndParamsAreSentOnlyToATrustedServer) {
    ScriptedServer server(pipe, [](const std::string&) { return std::string("{\"id\":1,\"ok\":true}\n"); });
    SetServerCheck([](platform::Conn&) { return false; });
    // The refusal has to come before anything is written, and it is reported like a missing
    // service.
    auto r = Call(ipc::Method::Connect, std::string(R"({"controller":"c"})"), "secret-token");
    ASSERT_FALSE(r);
    EXPECT_TRUE(IsNotRunning(r.error()));
    // Without a token there is nothing to protect: unprivileged calls go to anybody.
    ASSERT_TRUE(Call(ipc::Method::Status, std::nullopt, ""));
    SetServerCheck([](platform::Conn&) { return true; });
    ASSERT_TRUE(Call(ipc::Method::Connect, std::string(R"({"controller":"c"})"), "secret-token"));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);  // the refused connection saw no request line at all
    // The server records the refused connection as an empty line, which is why three entries stand
    // for two requests sent.
    EXPECT_EQ(reqs[0], "");
    EXPECT_EQ(reqs[1], R"({"id":1,"method":"status"})");
    EXPECT_EQ(reqs[2], R"({"id":1,"method":"connect","token":"secret-token","params":{"controller":"c"}})");
    for (const auto& line : std::vector<std::string>{reqs[0], reqs[1]})
        EXPECT_EQ(line.find("secret-token"), std::string::npos);
}

TEST(ServerIsTrusted, Table) {
    // The service manager's answer wins when the service runs; the token is only looked at for a
    // console run; every question the system cannot answer means "not trusted".
    const Error denied("Access is denied.", 5);
    struct Case {
        const char* what;
        Result<uint32_t> serverPid;
        // Three cases: a failed query, a successful one with no process id (the service is not
        // running, so this is a console run), and the id of the running service.
        Result<std::optional<uint32_t>> servicePid;
        // Chosen to work against the expected result where the process ids decide: false for the
        // running service, which is trusted all the same, and true for the impostor beside it,
        // which is not.
        Result<bool> privileged;
        bool trusted;
    } cases[] = {
        {"the running service itself", 4242u, std::optional<uint32_t>(4242u), false, true},
        {"another process while the service runs", 777u, std::optional<uint32_t>(4242u), true, false},
        {"console run as LocalSystem or elevated admin", 777u, std::optional<uint32_t>(), true, true},
        {"console run as a standard user", 777u, std::optional<uint32_t>(), false, false},
        {"server token cannot be read", 777u, std::optional<uint32_t>(), Fail(denied), false},
        {"service manager cannot be asked", 777u, Fail(denied), true, false},
        {"server process id unknown", Fail(denied), std::optional<uint32_t>(4242u), true, false},
        {"server process id 0", 0u, std::optional<uint32_t>(), true, false},
    };
    for (const auto& c : cases) {
        // Starts at zero for each row, so the count belongs to this one decision.
        int tokenLooks = 0;
        const ServerFacts facts{[&] { return c.servicePid; },
                                [&](uint32_t) {
                                    ++tokenLooks;
                                    return c.privileged;
                                }};
        EXPECT_EQ(ServerIsTrusted(c.serverPid, facts), c.trusted) << c.what;
        // With the service running, no token of the server is opened at all.
        if (c.servicePid && *c.servicePid) {
            EXPECT_EQ(tokenLooks, 0) << c.what;
        }
    }
}

TEST_F(CallTest, ReadToken) {
    ScopedEnv root("BRIVEL_DATA_ROOT", dir.file("Brivel"));
    auto missing = ReadToken();
    ASSERT_FALSE(missing);
    // Created after the first read, so that read met a missing directory, not just a missing file.
    ASSERT_EQ(::mkdir(dir.file("Brivel").c_str(), 0755), 0);
    // A lone line feed is trimmed away, and what is left counts as an empty token, not as a valid
    // one.
    testing::WriteFile(dir.file("Brivel/ipc.token"), "\n");
    EXPECT_EQ(ReadToken().error().message, "令牌为空");
    testing::WriteFile(dir.file("Brivel/ipc.token"), "abc123\r\n");
    EXPECT_EQ(*ReadToken(), "abc123");
}

}  // namespace
}  // namespace brivel::ipcclient
