// Peer poller: reading the tool's table, failure counting, time-outs, data age.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "support/fake_process.h"
#include "support/fake_time.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "svc/poller.h"

namespace brivel::svc {
namespace {

using testing::FakeLauncher;
using testing::FakeTime;

TEST(AtoiSafe, Table) {
    const std::pair<const char*, int64_t> cases[] = {{"12ms", 12},
                                                     {"12.9 ms", 12},
                                                     {"0.5", 0},
                                                     {"1.2e3", 1200},
                                                     {"17 KB", 17},
                                                     {"3.9%", 0},
                                                     {"-5", -5},
                                                     {"", 0},
                                                     {"-", 0},
                                                     {" 7 ", 7},
                                                     {"ms", 0},
                                                     {"12MS", 0},
                                                     {"1e999", 0},
                                                     {"inf", 0},
                                                     {"nan", 0},
                                                     {".5", 0},
                                                     {"5.", 5},
                                                     {"+8", 8},
                                                     {"1\t2", 1},
                                                     {"1048576", 1048576},
                                                     {"99999999999999999999", INT64_MAX},
                                                     {"0x10", 0},
                                                     {"1_000", 0},
                                                     {"12 ms ", 12}};
    for (const auto& [text, want] : cases) EXPECT_EQ(atoiSafe(text), want) << text;
}

TEST(IsDirectCost, Table) {
    for (const char* yes : {"p2p", " P2P ", "Direct", "relay-direct"}) EXPECT_TRUE(isDirectCost(yes)) << yes;
    for (const char* no : {"Local", "relay", "", "p2p2"}) EXPECT_FALSE(isDirectCost(no)) << no;
}

TEST(DecodePeerTable, LocalRowVersionAndConversion) {
    auto t = DecodePeerTable(R"([
        {"ipv4":"10.126.0.2","hostname":"nas","cost":"p2p","lat_ms":"12.5 ms","loss_rate":"12.7",
         "rx_bytes":"1048576","tx_bytes":"-","tunnel_proto":"udp","nat_type":"-","version":"-"},
        {"IPV4":"10.126.0.4","cost":"Local","tunnel_proto":"udp","version":null},
        {"ipv4":"-","hostname":"","cost":" P2P ","version":"2.1.0","extra":"x"}
    ])");
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(t->vip, "10.126.0.4");
    EXPECT_EQ(t->tunnel, "udp");
    EXPECT_EQ(t->coreVer, "2.1.0");
    ASSERT_EQ(t->peers.size(), 2u);
    const ipc::Peer& p = t->peers[0];
    EXPECT_EQ(p.IP, "10.126.0.2");
    EXPECT_EQ(p.LatencyMs, 12);
    EXPECT_EQ(p.LossPct, 12);
    EXPECT_EQ(p.RxBytes, 1048576u);
    EXPECT_EQ(p.TxBytes, 0u);
    EXPECT_TRUE(p.Direct);
    EXPECT_EQ(p.NatType, "");
    EXPECT_FALSE(p.IsSelf);
    EXPECT_EQ(t->peers[1].IP, "");
    EXPECT_TRUE(t->peers[1].Direct);
}

TEST(DecodePeerTable, EmptyAndNullAndStrictness) {
    for (const char* empty : {"[]", "null", "  []\n"}) {
        auto t = DecodePeerTable(empty);
        ASSERT_TRUE(t) << empty;
        EXPECT_TRUE(t->peers.empty());
        EXPECT_EQ(t->vip, "");
    }
    for (const char* bad : {R"([{"lat_ms":12}])", R"([{"ipv4":true}])", R"([{"ipv4":{"a":1}}])", R"({"a":1})", R"("x")",
                            "[", "", "[] []"}) {
        EXPECT_FALSE(DecodePeerTable(bad)) << bad;
    }
    auto twoLocal = DecodePeerTable(R"([{"ipv4":"a","cost":"Local"},{"ipv4":"b","cost":"Local"}])");
    ASSERT_TRUE(twoLocal);
    EXPECT_EQ(twoLocal->vip, "b");  // the last local row wins
    auto caseSensitive = DecodePeerTable(R"([{"ipv4":"a","cost":"local"}])");
    ASSERT_TRUE(caseSensitive);
    EXPECT_EQ(caseSensitive->vip, "");
    EXPECT_EQ(caseSensitive->peers.size(), 1u);
}

TEST(DecodePeerTable, StringsKeysAndSyntax) {
    // Escapes, surrogate pairs, a lone surrogate and invalid UTF-8.
    auto t = DecodePeerTable(R"([{"hostname":"a\"b\\c\u4e2d\ud83d\ude00\ud800x"}])"
                             "\n");
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(t->peers[0].Hostname, "a\"b\\c中\xf0\x9f\x98\x80\xef\xbf\xbdx");
    t = DecodePeerTable(std::string("[{\"hostname\":\"x\xff\"}]"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->peers[0].Hostname, "x\xef\xbf\xbd");
    // Unknown keys are skipped whatever they hold; null rows are rows of empty values.
    t = DecodePeerTable(R"([{"extra":{"deep":[1,2,{"x":true}]},"ipv4":"a"},null,{}])");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->peers.size(), 3u);
    EXPECT_EQ(t->peers[0].IP, "a");
    // Case-insensitive keys: an exact key wins over another spelling, whatever the order.
    t = DecodePeerTable(
        R"([{"ipv4":"exact","IPV4":"folded"},{"IPV4":"folded","ipv4":"exact"},{"IpV4":"x","IPV4":"y"}])");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->peers[0].IP, "exact");
    EXPECT_EQ(t->peers[1].IP, "exact");
    EXPECT_EQ(t->peers[2].IP, "y");  // two other spellings: the later one
    // A byte order mark before the table is skipped as the general decoder skips it; one anywhere
    // else is not JSON.
    t = DecodePeerTable("\xEF\xBB\xBF[{\"ipv4\":\"10.126.0.2\"}]");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->peers.size(), 1u);
    EXPECT_EQ(t->peers[0].IP, "10.126.0.2");
    EXPECT_TRUE(DecodePeerTable("\xEF\xBB\xBFnull"));
    EXPECT_FALSE(DecodePeerTable(" \xEF\xBB\xBF[]"));
    EXPECT_FALSE(DecodePeerTable("[\xEF\xBB\xBF]"));
    // An exact key shuts other spellings out also when it is null, as in the general decoder.
    t = DecodePeerTable(R"([{"ipv4":null,"IPV4":"folded","hostname":"h"}])");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->peers.size(), 1u);
    EXPECT_EQ(t->peers[0].IP, "");
    for (const char* bad : {"[{\"ipv4\":\"a\"}] x", "[{\"ipv4\":\"a\"", "[{\"ipv4\":\"a\\u12\"}]", "[{\"a\":01}]",
                            "[{\"a\":-}]", "[{\"a\":1.}]", "[{\"a\":\"\x01\"}]", "[{,}]", "[1]", "[[]]", "true",
                            "[{\"ipv4\":[\"a\"]}]", "[{\"cost\":false}]"}) {
        auto r = DecodePeerTable(bad);
        EXPECT_FALSE(r) << bad;
    }
    EXPECT_EQ(DecodePeerTable("[1]").error().message, "json: cannot unmarshal number into cliPeer");
    EXPECT_EQ(DecodePeerTable(R"([{"lat_ms":12}])").error().message,
              "json: cannot unmarshal number into field lat_ms of type string");
    EXPECT_EQ(DecodePeerTable("{}").error().message, "json: cannot unmarshal object into []cliPeer");
    EXPECT_EQ(DecodePeerTable("[").error().message, "unexpected end of JSON input");
    // Deep nesting is refused, not a stack overflow.
    const std::string deep = "[{\"x\":" + std::string(20000, '[') + std::string(20000, ']') + "}]";
    EXPECT_FALSE(DecodePeerTable(deep));
}

// A core supervisor whose running flag the test sets.
class StubCore final : public CoreSupervisor {
public:
    bool running = true;
    std::vector<PollReport> reports;
    Result<void> Start(const ipc::Config&, uint64_t* = nullptr) override { return {}; }
    void Stop(uint64_t* = nullptr) override {}
    CoreSnapshot Snapshot() override { return CoreSnapshot{running, running ? 7 : 0, 0, ""}; }
    void Answered(const PollReport& r) override { reports.push_back(r); }
};

class PollerTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    Logger log{dir.file("core.log"), kLogMaxSize, kLogKeep};
    StubCore core;
    FakeLauncher launcher;
    FakeTime time;
    std::unique_ptr<Poller> poller =
        std::make_unique<Poller>(core, log, launcher, time, [] { return std::string("brivel-cli.exe"); });

    // The next tool run prints this and exits with the code.
    void script(std::string out, uint32_t code = 0) {
        launcher.onLaunch = [out, code](testing::FakeChild& c) {
            if (!out.empty()) c.out.push(out);
            c.exit(code);
        };
    }
};

TEST_F(PollerTest, RunsTheToolWithExactlyThoseArguments) {
    script("[]");
    poller->tick();
    ASSERT_EQ(launcher.launches(), 1u);
    const auto& plan = launcher.child(0)->plan;
    EXPECT_EQ(plan.exe, "brivel-cli.exe");
    EXPECT_EQ(plan.args, (std::vector<std::string>{"-o", "json", "peer"}));
    EXPECT_EQ(plan.err, platform::Stdio::Null);
}

// A tool that prints its table and exits but leaves a child holding its output: the table counts as
// soon as the tool has exited and the pipe has had kCliDrain to empty, and the child is ended
// (the tool's group, with it), long before the tool's time-out.
TEST_F(PollerTest, AToolThatLeavesAChildHoldingItsOutputIsReadAtItsExitAndTheChildEnded) {
    launcher.onLaunch = [](testing::FakeChild& c) {
        c.out.push(R"([{"ipv4":"10.126.0.4","cost":"Local"}])");
        c.exitKeepingOutput(0);
    };
    std::atomic<bool> done{false};
    std::thread poll([&] {
        poller->tick();
        done = true;
    });
    // The poll waits kCliDrain for the pipe's end, and no more than that passes.
    const auto drain = std::chrono::duration_cast<std::chrono::milliseconds>(kCliDrain);
    const bool drainWait = time.waitForSleeperDue(drain);
    if (drainWait) time.advance(drain);
    const bool inTime = drainWait && testing::Eventually([&] { return done.load(); });
    while (!done) {  // a poll that waits for more is let end, to report it
        time.advance(std::chrono::seconds(60));
        testing::Eventually([&] { return done.load(); }, std::chrono::seconds(1));
    }
    poll.join();
    ASSERT_TRUE(inTime);
    EXPECT_EQ(poller->Snapshot().lastErr, "");
    EXPECT_EQ(poller->Snapshot().vip, "10.126.0.4");
    EXPECT_TRUE(launcher.child(0)->terminated);
    EXPECT_TRUE(launcher.child(0)->plan.newProcessGroup);
    EXPECT_TRUE(launcher.child(0)->plan.ownJob);
}

// Every poll tells the supervisor which core it asked, when it began and what it got, so that a
// core that stops answering can be told from one that runs.
TEST_F(PollerTest, EachPollTellsTheSupervisorWhatItGot) {
    const struct {
        std::string out;
        uint32_t code;
        CoreAnswer answer;
    } cases[] = {
        {R"([{"ipv4":"10.126.0.4","cost":"Local"},{"ipv4":"10.126.0.2","cost":"p2p"}])", 0, CoreAnswer::LocalRow},
        {R"([{"ipv4":"10.126.0.2","cost":"p2p"}])", 0, CoreAnswer::NoLocalRow},
        {"[]", 0, CoreAnswer::NoLocalRow},
        {R"([{"lat_ms":12}])", 0, CoreAnswer::NoLocalRow},  // undecodable, but an answer
        {"", 3, CoreAnswer::None},
        {"", 0, CoreAnswer::None},  // no output
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        core.reports.clear();
        script(c.out, c.code);
        const auto began = time.now();
        poller->tick();
        ASSERT_EQ(core.reports.size(), 1u);
        EXPECT_EQ(core.reports[0].pid, 7);
        EXPECT_EQ(core.reports[0].answer, c.answer);
        EXPECT_EQ(core.reports[0].began, began);
        time.advance(std::chrono::seconds(3));
    }
    core.reports.clear();
    core.running = false;
    poller->tick();
    EXPECT_TRUE(core.reports.empty());  // nothing asked, nothing to tell
}

// PollNow polls at once; one that comes while a poll runs gets a poll of its own right after it.
TEST_F(PollerTest, PollNowPollsAtOnceAndAgainAfterAPollUnderWay) {
    script("[]");
    poller->Start();
    ASSERT_TRUE(launcher.waitForLaunches(1));
    ASSERT_TRUE(testing::Eventually([&] { return !poller->pollInProgress(); }));
    ASSERT_TRUE(time.waitForSleepers(1));  // the ticker, 3 s to go
    poller->PollNow();
    ASSERT_TRUE(launcher.waitForLaunches(2));
    ASSERT_TRUE(testing::Eventually([&] { return !poller->pollInProgress(); }));
    // A poll that hangs until told; PollNow meanwhile.
    launcher.onLaunch = [](testing::FakeChild&) {};
    ASSERT_TRUE(time.waitForSleepers(1));
    poller->PollNow();
    ASSERT_TRUE(launcher.waitForLaunches(3));
    script("[]");
    poller->PollNow();
    EXPECT_EQ(launcher.launches(), 3u);  // the one under way is not joined by a second
    launcher.child(2)->out.push("[]");
    launcher.child(2)->exit(0);
    ASSERT_TRUE(launcher.waitForLaunches(4));  // right after it, with no tick due
    poller->Stop();
    poller.reset();
}

TEST_F(PollerTest, FailureStateTable) {
    const std::string good = R"([{"ipv4":"10.126.0.4","cost":"Local","tunnel_proto":"udp","version":"2.1"},
                                 {"ipv4":"10.126.0.2","cost":"p2p"}])";
    EXPECT_EQ(poller->DataAge(), -1);
    script(good);
    poller->tick();
    auto s = poller->Snapshot();
    EXPECT_EQ(s.vip, "10.126.0.4");
    EXPECT_EQ(s.peers->size(), 1u);
    EXPECT_EQ(poller->CoreVersion(), "2.1");
    EXPECT_EQ(poller->DataAge(), 0);

    // Two tool failures: the table stays, with the error.
    script("", 3);
    poller->tick();
    EXPECT_EQ(poller->Snapshot().lastErr, "exit status 3");
    EXPECT_EQ(poller->Snapshot().peers->size(), 1u);
    script("");
    poller->tick();
    EXPECT_EQ(poller->Snapshot().lastErr, "brivel-cli 无输出");
    EXPECT_EQ(poller->Snapshot().vip, "10.126.0.4");

    // An undecodable table is not counted and keeps the data.
    script(R"([{"lat_ms":12}])");
    poller->tick();
    EXPECT_EQ(poller->Snapshot().lastErr.rfind("解析节点表失败: ", 0), 0u);
    EXPECT_EQ(poller->Snapshot().vip, "10.126.0.4");

    // The third failure in a row drops it.
    script("", 1);
    poller->tick();
    s = poller->Snapshot();
    EXPECT_EQ(s.lastErr, "exit status 1");
    EXPECT_TRUE(s.peers->empty());
    EXPECT_EQ(s.vip, "");
    EXPECT_EQ(poller->CoreVersion(), "");

    // A good poll brings everything back and clears the error.
    time.advance(std::chrono::seconds(5));
    script(good);
    poller->tick();
    EXPECT_EQ(poller->Snapshot().lastErr, "");
    EXPECT_EQ(poller->Snapshot().vip, "10.126.0.4");
    EXPECT_EQ(poller->DataAge(), 0);
    time.advance(std::chrono::milliseconds(11900));
    EXPECT_EQ(poller->DataAge(), 11);
}

// No cliff with a large mesh: a table of 100,000 rows (about 24 MB) is read like any other.
TEST_F(PollerTest, ATableOfAHundredThousandRowsIsRead) {
    std::string out = "[";
    for (int i = 0; i < 100000; ++i) {
        if (i) out += ",";
        out += R"({"ipv4":"10.)" + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
               std::to_string(i % 256) + R"(","hostname":"host-)" + std::to_string(i) +
               R"(.mesh.example","cost":"p2p","lat_ms":"12.5 ms","loss_rate":"0.5","rx_bytes":"1048576",)"
               R"("tx_bytes":"524288","tunnel_proto":"udp","nat_type":"FullCone","version":"2.1.0"})";
    }
    out += "]";
    ASSERT_GT(out.size(), 20u * 1024 * 1024);
    script(out);
    poller->tick();
    const auto s = poller->Snapshot();
    EXPECT_EQ(s.lastErr, "");
    ASSERT_EQ(s.peers->size(), 100000u);
    EXPECT_EQ(s.peers->back().Hostname, "host-99999.mesh.example");
}

// Beyond the limit the status says so in words, and the last table stays as an undecodable
// one would leave it (not counted as a failure of the tool).
TEST_F(PollerTest, ATableBeyondTheLimitIsNotReadAndSaysSo) {
    script(R"([{"ipv4":"10.126.0.4","cost":"Local"},{"ipv4":"10.126.0.2","cost":"p2p"}])");
    poller->tick();
    ASSERT_EQ(poller->Snapshot().peers->size(), 1u);
    std::string huge = "[" + std::string(kCliOutputLimit, ' ') + "]";
    script(huge);
    poller->tick();
    auto s = poller->Snapshot();
    EXPECT_EQ(s.lastErr, kCliTooLargeText);
    EXPECT_EQ(s.peers->size(), 1u);
    EXPECT_EQ(s.vip, "10.126.0.4");
    // Exactly at the limit it is still read.
    script("[" + std::string(kCliOutputLimit - 2, ' ') + "]");
    poller->tick();
    s = poller->Snapshot();
    EXPECT_EQ(s.lastErr, "");
    EXPECT_TRUE(s.peers->empty());
}

TEST_F(PollerTest, CoreNotRunningEmptiesDataButKeepsAge) {
    script(R"([{"ipv4":"10.126.0.4","cost":"Local"}])");
    poller->tick();
    time.advance(std::chrono::seconds(4));
    core.running = false;
    poller->tick();
    EXPECT_EQ(launcher.launches(), 1u);  // no tool run without a core
    auto s = poller->Snapshot();
    EXPECT_EQ(s.vip, "");
    EXPECT_TRUE(s.peers->empty());
    EXPECT_EQ(poller->DataAge(), 4);
}

TEST_F(PollerTest, StartFailureIsAFailure) {
    launcher.failWith = platform::LaunchError{Error("The system cannot find the file specified."), false};
    poller->tick();
    EXPECT_EQ(poller->Snapshot().lastErr, "The system cannot find the file specified.");
}

TEST_F(PollerTest, HangingToolIsKilledAfterEightSeconds) {
    launcher.onLaunch = [](testing::FakeChild&) {};  // never exits by itself
    std::thread t([&] { poller->tick(); });
    ASSERT_TRUE(time.waitForSleepers(1));
    time.advance(std::chrono::milliseconds(7999));
    EXPECT_FALSE(launcher.child(0)->terminated);
    time.advance(std::chrono::milliseconds(1));
    t.join();
    EXPECT_TRUE(launcher.child(0)->terminated);
    EXPECT_EQ(poller->Snapshot().lastErr, "brivel-cli 超时(内核无响应)");
}

// A poll that fails by an exception (no thread or memory to be had) says so in status, and the
// polling goes on: the next tick runs the tool again and a good table clears the error.
TEST_F(PollerTest, APollThatThrowsIsReportedAndPollingGoesOn) {
    const std::system_error fault(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    launcher.onLaunch = [&](testing::FakeChild&) { throw fault; };
    poller->Start();
    ASSERT_TRUE(launcher.waitForLaunches(1));
    ASSERT_TRUE(testing::Eventually([&] { return !poller->Snapshot().lastErr.empty(); }));
    EXPECT_EQ(poller->Snapshot().lastErr, std::string("查询节点表失败: ") + fault.what());
    ASSERT_TRUE(testing::Eventually([&] { return !poller->pollInProgress(); }));

    script(R"([{"ipv4":"10.126.0.4","cost":"Local"}])");
    ASSERT_TRUE(time.waitForSleepers(1));
    time.advance(std::chrono::seconds(3));
    ASSERT_TRUE(launcher.waitForLaunches(2));
    ASSERT_TRUE(testing::Eventually([&] { return poller->Snapshot().lastErr.empty(); }));
    EXPECT_EQ(poller->Snapshot().vip, "10.126.0.4");
    poller->Stop();
}

// A poll stuck past its own time-outs (here in starting the tool) shows as the tool not answering
// while the ticks that fall due are skipped, and the error goes once a poll succeeds again.
TEST_F(PollerTest, APollStuckPastItsTimeOutsShowsAsTheToolNotAnswering) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    launcher.onLaunch = [&](testing::FakeChild& c) {
        {
            std::unique_lock<std::mutex> lock(m);
            entered = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return release; });  // safety net only
        }
        c.out.push(R"([{"ipv4":"10.126.0.4","cost":"Local"}])");
        c.exit(0);
    };
    poller->Start();
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }
    // The ticker is the stuck poll: nothing sleeps on the clock meanwhile, and ticks are skipped.
    time.advance(std::chrono::seconds(12));  // within what a poll may take, so no error yet
    EXPECT_EQ(poller->Snapshot().lastErr, "");
    time.advance(std::chrono::seconds(3));
    EXPECT_EQ(poller->Snapshot().lastErr, "brivel-cli 超时(内核无响应)");
    EXPECT_EQ(launcher.launches(), 1u);  // the stuck poll kept the later ticks from starting another
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(testing::Eventually([&] { return !poller->pollInProgress(); }));
    EXPECT_EQ(poller->Snapshot().lastErr, "");
    EXPECT_EQ(poller->Snapshot().vip, "10.126.0.4");
    poller->Stop();
}

// Stopping the poller ends a poll under way; that is no failure of the tool, and a status asked
// during the stop must not report one.
TEST_F(PollerTest, StopDuringAPollRecordsNoError) {
    script(R"([{"ipv4":"10.126.0.4","cost":"Local"}])");
    poller->tick();
    launcher.onLaunch = [](testing::FakeChild&) {};  // the next poll hangs
    poller->Start();
    ASSERT_TRUE(launcher.waitForLaunches(2));
    ASSERT_TRUE(time.waitForSleepers(1));
    poller->Stop();
    EXPECT_TRUE(launcher.child(1)->terminated);
    EXPECT_EQ(poller->Snapshot().lastErr, "");
    EXPECT_EQ(poller->Snapshot().vip, "10.126.0.4");
}

TEST_F(PollerTest, TicksEveryThreeSecondsAndSkipsWhileBusy) {
    launcher.onLaunch = [](testing::FakeChild&) {};  // the first poll hangs
    poller->Start();
    ASSERT_TRUE(launcher.waitForLaunches(1));
    // The hanging poll sleeps on the clock, on the ticker's own thread.
    ASSERT_TRUE(time.waitForSleepers(1));
    time.advance(std::chrono::seconds(3));  // tick 2: skipped, the poll is still busy
    ASSERT_TRUE(time.waitForSleepers(1));
    EXPECT_EQ(launcher.launches(), 1u);
    launcher.onLaunch = [](testing::FakeChild& c) {
        c.out.push("[]");
        c.exit(0);
    };
    launcher.child(0)->exit(0);  // prints nothing: a failure, and the poll ends
    ASSERT_TRUE(testing::Eventually([&] { return !poller->pollInProgress(); }));
    EXPECT_EQ(poller->Snapshot().lastErr, "brivel-cli 无输出");
    ASSERT_TRUE(time.waitForSleepers(1));  // the ticker, until the grid's next tick at 6 s
    time.advance(std::chrono::seconds(3));
    ASSERT_TRUE(launcher.waitForLaunches(2));
    poller->Stop();
    poller.reset();
}

}  // namespace
}  // namespace brivel::svc
