// The client's controller against a scripted service: what the window is told, in which order, and
// which requests go out, for the poll, the form's actions and the install flow.
#include "ui/controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "common/json.h"
#include "common/strings.h"
#include "ipc/codec.h"
#include "ipc/contract.h"
#include "ipcclient/client.h"
#include "platform/locations.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "unit/controller_fakes.h"

namespace brivel::ui {
namespace {

using testing::ScopedEnv;
using testing::ScriptedServer;
using testing::TempDir;

// Drives a Controller against a scripted pipe server, a recording view, a virtual clock and a GUI
// queue that the test empties by hand. Requests leave through the pipe, and their results come
// back as calls posted to the queue. The view therefore changes only while runUntil runs, so a
// test acts first, drains the queue and then compares what was said. Cases that share one test
// build a new controller each time and destroy it before reading the final request list or setting
// up the next case.
std::string okReply(const std::string& result = "{}") {
    return "{\"id\":1,\"ok\":true,\"result\":" + result + "}\n";
}

// The method of a request line.
std::string methodOf(const std::string& line) {
    // With exceptions turned off, bad JSON gives a discarded value that fails is_object, so a
    // malformed line becomes "?" and does not throw inside the server's callback.
    const Json v = Json::parse(line, nullptr, false);
    if (!v.is_object() || !v.contains("method") || !v["method"].is_string()) return "?";
    return v["method"].get<std::string>();
}

// "hero 已连接 · 1 个节点" → "hero 已连接": the state word without its details.
std::string stateWord(const std::string& said) {
    // For a line that is not a hero the search starts at the end and finds nothing, so the line
    // comes back whole, spaces included. For a hero it starts at 5, just past the first space.
    const size_t space = said.find(' ', said.rfind("hero ", 0) == 0 ? 5 : said.size());
    return space == std::string::npos ? said : said.substr(0, space);
}

class ControllerTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string pipeName = testing::TestPipeName(dir);
    ScopedEnv pipeEnv{platform::kPipeNameEnv, pipeName};
    ScopedEnv rootEnv{platform::kDataRootEnv, dir.path()};
    GuiQueue gui;
    RecordingView view;
    VirtualTime time;
    std::atomic<bool> installed{true};
    bool lostNotice = true;             // the user's "断线提醒"
    std::vector<std::string> elevated;  // "path args", on the GUI thread
    std::function<std::unique_ptr<ElevatedProgram>()> nextProgram = [] { return nullptr; };
    std::optional<Error> elevationRefused;  // what the shell says when the prompt is declined
    // Programs started with input handed over: "path args" and the input, on the GUI thread.
    std::vector<std::string> handoffs;
    std::vector<std::string> handedInputs;
    std::shared_ptr<HandoffLog> handoffLog = std::make_shared<HandoffLog>();
    Result<void> deliverOutcome;
    bool copyNeverAsks = false;
    std::optional<unsigned long> handoffExit = 0;  // the elevated copy's exit code
    std::vector<std::string> diag;
    std::mutex diagMu;

    // What the scripted service answers, by method ("" for no answer at all).
    std::mutex replyMu;
    // Starting answers for a test that sets none: disconnected, a stored network with an empty
    // secret, and plain success for the three requests that change something.
    std::map<std::string, std::string> replies{{"status", okReply(R"({"state":"disconnected"})")},
                                               {"getConfig", okReply(R"({"network":"office","secret":""})")},
                                               {"connect", okReply()},
                                               {"disconnect", okReply()},
                                               {"setConfig", okReply()}};
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<Controller> controller;

    void SetUp() override {
        ipcclient::SetServerCheck([](platform::Conn&) { return true; });
        testing::WriteFile(dir.file("ipc.token"), "tok-123\n");
    }
    void TearDown() override {
        controller.reset();
        server.reset();
        ipcclient::SetServerCheck(nullptr);
    }
    void serve() {
        server = std::make_unique<ScriptedServer>(pipeName, [this](const std::string& line) {
            std::lock_guard lock(replyMu);
            return replies[methodOf(line)];
        });
    }
    void reply(const std::string& method, const std::string& text) {
        std::lock_guard lock(replyMu);
        replies[method] = text;
    }
    std::vector<std::string> methods() {
        std::vector<std::string> out;
        if (server)
            for (const auto& r : server->requests()) out.push_back(methodOf(r));
        return out;
    }
    Controller& make() {
        ControllerSystem sys;
        sys.serviceInstalled = [this] { return installed.load(); };
        sys.findSvcExe = []() -> Result<std::string> { return std::string("C:/Brivel/BrivelSvc.exe"); };
        sys.executablePath = []() -> Result<std::string> { return std::string("C:/Brivel/BrivelClient.exe"); };
        sys.runElevated = [this](const std::string& path,
                                 const std::string& args) -> Result<std::unique_ptr<ElevatedProgram>> {
            elevated.push_back(path + " " + args);
            if (elevationRefused) return Fail(*elevationRefused);
            return nextProgram();
        };
        sys.runElevatedHandoff = [this](const std::string& path, const std::string& args,
                                        const std::string& input) -> Result<std::unique_ptr<ElevatedHandoff>> {
            handoffs.push_back(path + " " + args);
            handedInputs.push_back(input);
            if (elevationRefused) return Fail(*elevationRefused);
            return std::make_unique<RecordingHandoff>(handoffLog, deliverOutcome, copyNeverAsks,
                                                      copyNeverAsks ? std::nullopt : handoffExit);
        };
        sys.diag = [this](const std::string& line) {
            std::lock_guard lock(diagMu);
            diag.push_back(line);
        };
        sys.lostNoticeWanted = [this] { return lostNotice; };
        sys.clock = [] { return std::string("12:00:00"); };
        sys.time = &time;
        controller = std::make_unique<Controller>(view, std::move(sys),
                                                  [this](std::function<void()> fn) { return gui.post(std::move(fn)); });
        return *controller;
    }
    // The window was told a request is under way and not yet that it has ended.
    bool requestUnderWay() const {
        for (auto u = view.updates.rbegin(); u != view.updates.rend(); ++u)
            if (u->requestPending) return *u->requestPending;
        return false;
    }
    // Runs posted calls until the view said something starting with prefix.
    bool until(const std::string& prefix) {
        return gui.runUntil([&] { return view.saidAny(prefix); });
    }
};

TEST_F(ControllerTest, PollsAreShownInOrderAndTheTableOnlyWhenItChanged) {
    serve();
    reply("status", okReply(R"({"state":"connected","net":{"vip":"10.126.0.7",)"
                            R"("peers":[{"hostname":"a","ip":"10.126.0.8","latencyMs":12}]}})"));
    Controller& c = make();
    // The request is finished when pollOnce returns; only the display is left in the queue. That
    // is why the server can be dropped right after the second poll and both answers are still
    // shown.
    c.pollOnce();
    c.pollOnce();
    server.reset();  // the service went away
    c.pollOnce();
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 3; }));
    // The message reads refresh only when the assertion fails, and then refresh is known to hold a
    // value.
    ASSERT_FALSE(view.updates[0].refresh && view.updates[0].refresh->color == colBad) << view.updates[0].refresh->text;
    EXPECT_EQ(stateWord(view.said[0]), "hero 已连接");
    EXPECT_EQ(view.tables.size(), 1u) << "an unchanged table is not handed over again";
    ASSERT_TRUE(view.tables[0]);
    // Two connected polls carried the same single peer. The first set tableSig and handed the
    // table over, the second left it empty, so one table with one row was recorded.
    EXPECT_EQ(view.tables[0]->size(), 1u);
    EXPECT_FALSE(view.updates[1].tableSig);
    ASSERT_TRUE(view.updates[2].hero);
    EXPECT_EQ(view.updates[2].hero->text, "未连接 · 服务未运行");
    EXPECT_EQ(c.lastState(), ipc::kStateConnected) << "an unreachable service leaves the last state known";
}

TEST_F(ControllerTest, ALostConnectionIsToldAfterTwoPollsUnlessTurnedOff) {
    for (const bool wanted : {true, false}) {
        SCOPED_TRACE(wanted ? "wanted" : "turned off");
        lostNotice = wanted;
        // Assignment clears the recording in place, so the controller made next binds to the same
        // object by reference. The previous controller is already gone at this point.
        view = RecordingView{};
        serve();
        reply("status", okReply(R"({"state":"connected"})"));
        Controller& c = make();
        c.pollOnce();
        server.reset();  // the service went away for good
        c.pollOnce();
        c.pollOnce();
        c.pollOnce();
        // One answered poll and three failed ones make four updates; waiting for all of them
        // ensures that a late or repeated notice is caught too.
        ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 4; }));
        std::vector<std::string> notes;
        for (const auto& s : view.said)
            if (s.rfind("notify", 0) == 0) notes.push_back(s);
        if (wanted) {
            // Three failed polls in a row must give a single notice, so the warning is not
            // repeated for as long as the service stays away.
            EXPECT_EQ(notes, std::vector<std::string>{"notify 未连接 · 服务未运行"});
        } else {
            EXPECT_TRUE(notes.empty());
        }
        controller.reset();
    }
}

// A session unlock or a resume polls at once, whatever is left of the interval (the clock here
// never reaches it); after a resume, a lost connection is told only when two polls after the one
// made on waking are in trouble.
TEST_F(ControllerTest, AResumeOrAnUnlockPollsAtOnceAndTheNoticeCountsFromTheResume) {
    serve();
    reply("status", okReply(R"({"state":"connected","net":{"vip":"10.126.0.7"}})"));
    Controller& c = make();
    c.start(/*firstRun=*/false, /*startupOnly=*/false);
    auto statusPolls = [&] {
        const auto m = methods();
        return static_cast<size_t>(std::count(m.begin(), m.end(), "status"));
    };
    ASSERT_TRUE(testing::Eventually([&] { return statusPolls() == 1; }));
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 1; }));
    c.unlocked();
    ASSERT_TRUE(testing::Eventually([&] { return statusPolls() == 2; }));
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 2; }));
    // The machine wakes; the service does not answer yet.
    reply("status", "");
    c.resumed();
    ASSERT_TRUE(testing::Eventually([&] { return statusPolls() == 3; }));
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 3; }));
    c.pollNow();  // the interval's poll, still without an answer: one poll in trouble
    ASSERT_TRUE(testing::Eventually([&] { return statusPolls() == 4; }));
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 4; }));
    auto notes = [&] {
        return std::count_if(view.said.begin(), view.said.end(),
                             [](const std::string& s) { return s.rfind("notify", 0) == 0; });
    };
    EXPECT_EQ(notes(), 0);
    c.pollNow();  // the second: now it is news
    ASSERT_TRUE(testing::Eventually([&] { return statusPolls() == 5; }));
    ASSERT_TRUE(gui.runUntil([&] { return notes() == 1; }));
}

TEST_F(ControllerTest, TheTrayVariantIsHandedOverOnlyWhenTheDisplayedStateChanges) {
    serve();
    Controller& c = make();
    for (const char* state : {"connected", "connected", "connecting", "connecting", "connected"}) {
        reply("status", okReply(std::string(R"({"state":")") + state + R"("})"));
        c.pollOnce();
    }
    server.reset();
    c.pollOnce();
    c.pollOnce();
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 7; }));
    std::vector<std::optional<TrayState>> got;
    for (const auto& u : view.updates) got.push_back(u.tray);
    const std::vector<std::optional<TrayState>> want = {
        TrayState::Connected, std::nullopt,       TrayState::Connecting, std::nullopt,
        TrayState::Connected, TrayState::Trouble, std::nullopt};
    EXPECT_EQ(got, want);
}

TEST_F(ControllerTest, ConnectTable) {
    struct Case {
        const char* name;
        ipc::Config form;
        bool installed;
        bool token;
        std::string connectReply;
        std::vector<std::string> said;     // what the window shows
        std::vector<std::string> methods;  // what went to the service
        bool elevated;
    } cases[] = {
        {"empty form", ipc::Config{}, true, true, okReply(), {"tell 请先填写主控地址和网络名称。"}, {}, false},
        // The window says at once that the press is being acted on.
        {"no service",
         {.Controller = "h", .Network = "n", .Secret = "s"},
         false,
         true,
         okReply(),
         {"hero 连接中…", "ask"},
         {},
         false},
        {"no token: elevated op",
         {.Controller = "h", .Network = "n", .Secret = "s"},
         true,
         false,
         okReply(),
         {"hero 连接中…"},
         {},
         true},
        // The mask getConfig gave goes back as it is: the service keeps the stored secret for it.
        {"masked secret",
         {.Controller = "h", .Network = "n", .Secret = "ab****yz"},
         true,
         true,
         okReply(),
         {"hero 连接中…"},
         {"connect"},
         false},
        {"refused",
         {.Controller = "h", .Network = "n", .Secret = "s"},
         true,
         true,
         R"({"id":1,"ok":false,"error":"bad port"})"
         "\n",
         {"hero 连接中…", "tell 连接失败: bad port"},
         {"connect"},
         false},
        {"sent",
         {.Controller = "h", .Network = "n", .Secret = "s"},
         true,
         true,
         okReply(),
         {"hero 连接中…"},
         {"connect"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installed = c.installed;
        if (!c.token) std::remove(dir.file("ipc.token").c_str());
        serve();
        reply("connect", c.connectReply);
        view = RecordingView{};
        view.answer = false;
        elevated.clear();
        Controller& ctl = make();
        ctl.connect(c.form);
        // Until the request under way (if the press started one) has ended.
        ASSERT_TRUE(gui.runUntil([&] { return view.said.size() >= c.said.size() && !requestUnderWay(); }));
        // The "no service" case goes on to "not installed" after the answer: only the first line counts.
        EXPECT_EQ(std::vector<std::string>(view.said.begin(), view.said.begin() + c.said.size()), c.said);
        controller.reset();
        EXPECT_EQ(methods(), c.methods);
        EXPECT_TRUE(elevated.empty());
        ASSERT_EQ(handoffs.size(), c.elevated ? 1u : 0u);
        if (c.elevated) {
            // The elevated copy is told what to do on its command line and gets the form through
            // the hand-off.
            EXPECT_EQ(handoffs[0], "C:/Brivel/BrivelClient.exe --op connect");
            ipc::Config sent;
            ASSERT_TRUE(ipc::DecodeText(handedInputs[0], sent));
            EXPECT_EQ(sent.Secret, "s");
            const auto started = std::find_if(view.updates.begin(), view.updates.end(),
                                              [](const DisplayUpdate& u) { return u.busy.value_or(false); });
            ASSERT_NE(started, view.updates.end());
            EXPECT_FALSE(started->connectText) << "the button keeps its text until the service says";
        }
        if (std::string(c.name) == "sent" || std::string(c.name) == "masked secret") {
            const Json line = Json::parse(server->requests().at(0), nullptr, false);
            ASSERT_TRUE(line.is_object());
            EXPECT_EQ(line.value("token", ""), "tok-123");
            EXPECT_EQ(line["params"].value("secret", ""), c.form.Secret) << "the secret goes as the form holds it";
        }
        // Nothing is left saying a request is under way.
        const auto pendingSet = std::find_if(view.updates.rbegin(), view.updates.rend(),
                                             [](const DisplayUpdate& u) { return u.requestPending.has_value(); });
        if (pendingSet != view.updates.rend() && !c.elevated) {
            EXPECT_FALSE(*pendingSet->requestPending);
        }
        server.reset();
        handoffs.clear();
        handedInputs.clear();
        testing::WriteFile(dir.file("ipc.token"), "tok-123\n");
    }
}

// Process-creation auditing and endpoint tools record every command line: the secret, and the
// form it is part of, go to the elevated copy only through the hand-off, which a controller
// thread delivers (the wait for the copy must not hold up the window).
TEST_F(ControllerTest, TheElevatedCopysCommandLineNeverHoldsTheConfiguration) {
    serve();
    std::remove(dir.file("ipc.token").c_str());
    const ipc::Config form{.Controller = "203.0.113.5",
                           .Port = 11010,
                           .Network = "office",
                           .Secret = "Xq7-handoff-secret",
                           .VIP = "",
                           .Protocol = "tcp"};
    Controller& c = make();
    c.connect(form);
    ASSERT_TRUE(gui.runUntil([&] { return !handoffs.empty(); }));
    controller.reset();  // joins the hand-off's task

    std::vector<std::string> commandLines = elevated;
    commandLines.insert(commandLines.end(), handoffs.begin(), handoffs.end());
    ASSERT_FALSE(commandLines.empty()) << "the elevated copy was started";
    const std::string json = ipc::Encode(form);
    for (const std::string& line : commandLines) {
        EXPECT_EQ(line.find(form.Secret), std::string::npos) << line;
        EXPECT_EQ(line.find(Base64Encode(json)), std::string::npos) << line;
        EXPECT_EQ(line.find(Base64Encode(form.Secret)), std::string::npos) << line;
        EXPECT_EQ(line.find("--payload"), std::string::npos) << line;
    }
    ASSERT_EQ(handedInputs.size(), 1u);
    EXPECT_EQ(handedInputs[0], json);
    std::lock_guard lock(handoffLog->mu);
    EXPECT_EQ(handoffLog->delivered, 1);
    EXPECT_EQ(handoffLog->limit, Controller::kHandoffWait);
    EXPECT_NE(handoffLog->thread, std::this_thread::get_id()) << "delivered off the GUI thread";
}

TEST_F(ControllerTest, ElevatedOperationsThatFailOrAreDeclined) {
    const std::string declinedText = "tell 连接/断开组网需要管理员权限, 但提权被取消或失败。\n\n操作已被用户取消。";
    struct Case {
        const char* name;
        bool connect;
        bool declined;
        Result<void> delivered;
        unsigned long exitCode;  // the elevated copy's
        std::vector<std::string> said;
        std::string diag;  // "" for none
    } cases[] = {
        {"connect, prompt declined", true, true, {}, 0, {"hero 连接中…", declinedText}, ""},
        {"connect, the copy never took the form",
         true,
         false,
         Fail("the program ended before it took its input"),
         2,
         {"hero 连接中…", "hero 连接中…", "tell 连接失败: 提权副本没有收到有效的配置(主控地址和网络名称不能为空)"},
         "配置未交给提权副本: the program ended before it took its input"},
        {"connect, the copy could not read the token",
         true,
         false,
         {},
         3,
         {"hero 连接中…", "hero 连接中…", "tell 连接失败: 提权副本读不到服务的令牌(组网服务装好并运行了吗?)"},
         ""},
        {"connect, the service did not do it",
         true,
         false,
         {},
         4,
         {"hero 连接中…", "hero 连接中…", "tell 连接失败: 组网服务没有完成请求(配置被拒绝, 或服务没有响应)"},
         ""},
        {"connect, done", true, false, {}, 0, {"hero 连接中…", "hero 连接中…"}, ""},
        {"disconnect, prompt declined", false, true, {}, 0, {declinedText}, ""},
        {"disconnect, the service did not do it",
         false,
         false,
         {},
         4,
         {"tell 断开失败: 组网服务没有完成请求(配置被拒绝, 或服务没有响应)"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve();
        std::remove(dir.file("ipc.token").c_str());
        view = RecordingView{};
        elevated.clear();
        handoffs.clear();
        diag.clear();
        elevationRefused = c.declined ? std::optional<Error>(Error("操作已被用户取消。", 1223)) : std::nullopt;
        deliverOutcome = c.delivered;
        handoffExit = c.exitCode;
        nextProgram = [&] { return std::make_unique<ScriptedProgram>(time, c.exitCode, 0); };
        Controller& ctl = make();
        if (c.connect) {
            ctl.connect({.Controller = "h", .Network = "n", .Secret = "s"});
        } else {
            ctl.disconnect();
        }
        // Until the request has ended: the buttons are told it is no longer under way.
        ASSERT_TRUE(gui.runUntil([&] {
            return view.said.size() >= c.said.size() && !view.updates.empty() &&
                   view.updates.back().requestPending == std::optional<bool>(false);
        }));
        controller.reset();
        EXPECT_EQ(view.said, c.said);
        // Disconnecting hands nothing over: its command line is all it needs.
        EXPECT_EQ(elevated, c.connect ? std::vector<std::string>{}
                                      : std::vector<std::string>{"C:/Brivel/BrivelClient.exe --op disconnect"});
        EXPECT_EQ(handoffs.size(), c.connect ? 1u : 0u);
        std::vector<std::string> got;
        for (const auto& line : diag)
            if (line.rfind("配置未交给提权副本", 0) == 0) got.push_back(line);
        EXPECT_EQ(got, c.diag.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.diag});
        server.reset();
    }
}

// A copy that never asks for its configuration: the wait ends with the window, not after its bound.
TEST_F(ControllerTest, AHandoffStillWaitingEndsWithTheController) {
    serve();
    std::remove(dir.file("ipc.token").c_str());
    copyNeverAsks = true;
    Controller& c = make();
    c.connect({.Controller = "h", .Network = "n", .Secret = "s"});
    ASSERT_TRUE(gui.runUntil([&] { return !handoffs.empty(); }));
    // The hand-off runs on a task of the controller's, not as a posted call.
    ASSERT_TRUE(testing::Eventually([&] {
        std::lock_guard lock(handoffLog->mu);
        return handoffLog->delivered == 1;
    }));
    controller.reset();  // returns only once the hand-off's task has ended
    std::lock_guard lock(handoffLog->mu);
    EXPECT_EQ(handoffLog->delivered, 1);
    EXPECT_TRUE(handoffLog->stopped);
}

TEST_F(ControllerTest, ProtocolChangeIsSavedOrPutBack) {
    struct Case {
        const char* name;
        std::string stored;  // getConfig's result ("" for no answer)
        bool token;
        std::string setReply;
        std::string state;  // the last polled state
        std::vector<std::string> said;
        std::vector<std::string> methods;
    } cases[] = {
        {"nothing stored yet", R"({"secret":"","protocol":"udp"})", true, okReply(), "disconnected", {}, {"getConfig"}},
        {"saved while connected",
         R"({"secret":"ab****","protocol":"udp"})",
         true,
         okReply(),
         "connected",
         {"notify 隧道协议已切换为 QUIC,断开重连后生效"},
         {"getConfig", "setConfig"}},
        {"saved while disconnected",
         R"({"secret":"ab****","protocol":"udp"})",
         true,
         okReply(),
         "disconnected",
         {},
         {"getConfig", "setConfig"}},
        {"no token",
         R"({"secret":"ab****","protocol":"udp"})",
         false,
         okReply(),
         "disconnected",
         {"protocol 2", "foot 需要管理员权限才能更改隧道协议"},
         {"getConfig"}},
        {"refused",
         R"({"secret":"ab****","protocol":"tcp"})",
         true,
         R"({"id":1,"ok":false,"error":"busy"})"
         "\n",
         "disconnected",
         {"protocol 1", "foot busy"},
         {"getConfig", "setConfig"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.token) std::remove(dir.file("ipc.token").c_str());
        serve();
        reply("getConfig", okReply(c.stored));
        reply("setConfig", c.setReply);
        reply("status", okReply(R"({"state":")" + c.state + R"("})"));
        view = RecordingView{};
        Controller& ctl = make();
        ctl.loadConfig();  // as the window does when it is built
        ASSERT_TRUE(until("config"));
        ctl.pollOnce();
        ASSERT_TRUE(gui.runUntil([&] { return !view.updates.empty(); }));
        view.said.clear();
        const std::optional<int> quic = ipc::ProtocolIndex("quic");
        ASSERT_TRUE(quic);
        // Whatever the outcome, the change posts one call.
        const size_t before = gui.ran();
        ctl.changeProtocol(*quic);
        ASSERT_TRUE(gui.runUntil([&] { return gui.ran() == before + 1; }));
        EXPECT_EQ(view.said, c.said);
        controller.reset();
        auto m = methods();
        m.erase(std::remove(m.begin(), m.end(), "status"), m.end());
        ASSERT_FALSE(m.empty());
        m.erase(m.begin());  // the form's load
        EXPECT_EQ(m, c.methods);
        if (m.size() == 2) {
            EXPECT_NE(server->requests().back().find(R"("protocol":"quic")"), std::string::npos);
        }
        server.reset();
        testing::WriteFile(dir.file("ipc.token"), "tok-123\n");
    }
}

// Covers polls that finish while an install is being waited for. Their updates must be kept back,
// or a hero such as "连接中…" would replace the install text while the administrator prompt is still
// open. Once the outcome is known they are shown in the order they were made.
TEST_F(ControllerTest, InstallWaitHoldsThePollsAndShowsThemAfterTheOutcome) {
    serve();
    installed = false;
    auto programEnds = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared, so the program can still read it from the waiting side however long the
    // test's own copy lives.
    nextProgram = [programEnds] { return std::make_unique<GatedProgram>(programEnds); };
    Controller& c = make();
    c.promptInstall(false);
    // Already true before any posted call has run, so polls made from here on are held.
    EXPECT_TRUE(c.installing());
    // Two polls while the wait runs: they are posted before the outcome and must be shown after it,
    // in their order.
    reply("status", okReply(R"({"state":"connecting"})"));
    c.pollOnce();
    reply("status", okReply(R"({"state":"connected"})"));
    c.pollOnce();
    // Empties the queue, so the polls' calls have had their turn and the count below shows that
    // they were held and not merely late.
    ASSERT_TRUE(gui.runUntil([&] { return gui.pending() == 0; }));
    EXPECT_EQ(view.updates.size(), 1u) << "only the install texts so far";
    // Set before the program is let go, because the controller checks the registration once the
    // program has ended.
    installed = true;
    *programEnds = true;
    ASSERT_TRUE(until("config"));
    ASSERT_TRUE(gui.runUntil([&] { return view.saidAny("hero 已连接"); }));
    const std::vector<std::string> want = {"ask",
                                           "hero 正在安装组网服务…",
                                           "foot 已弹出管理员授权窗口, 请在 UAC 对话框点「是」",
                                           "input off",
                                           "input on",
                                           "hero 服务已就绪",
                                           "foot 组网服务已安装并启动",
                                           "hero 连接中…",
                                           "hero 已连接",
                                           "config office"};
    // The held polls' own status lines are left out; the heroes and their order are what counts.
    std::vector<std::string> got;
    // Lines outside want are skipped, but a wanted line that is said twice is kept twice and fails
    // the comparison. So this checks repeats as well as order.
    for (const auto& s : view.said)
        if (std::find(want.begin(), want.end(), stateWord(s)) != want.end()) got.push_back(stateWord(s));
    EXPECT_EQ(got, want);
    EXPECT_EQ(elevated, std::vector<std::string>{"C:/Brivel/BrivelSvc.exe --install"});
    EXPECT_FALSE(c.installing());
}

// What the policy sets comes with the settings, before them; a policy that changes later reaches the
// window at the next poll, whose status carries another stamp.
TEST_F(ControllerTest, ManagedSettingsComeWithTheSettingsAndAgainWhenThePolicyChanges) {
    reply("getConfig", okReply(R"({"network":"corp","secret":"****","managed":["network","secret"],)"
                               R"("managedBy":"Contoso IT","alwaysOn":false})"));
    serve();
    Controller& c = make();
    c.loadConfig();
    ASSERT_TRUE(until("config corp"));
    EXPECT_EQ(view.said, (std::vector<std::string>{"managed 由 Contoso IT 管理", "config corp"}));
    view.said.clear();
    reply("getConfig", okReply(R"({"network":"corp","secret":"****","managed":["network","secret"],)"
                               R"("managedBy":"Contoso IT","alwaysOn":true})"));
    reply("status", okReply(R"({"state":"disconnected","policyStamp":1})"));
    c.pollOnce();
    ASSERT_TRUE(until("config corp"));
    const auto at = std::find(view.said.begin(), view.said.end(), "managed 由 Contoso IT 管理 always on");
    ASSERT_NE(at, view.said.end());
    ASSERT_NE(at + 1, view.said.end());
    EXPECT_EQ(*(at + 1), "config corp");
    const auto m = methods();
    EXPECT_EQ(std::count(m.begin(), m.end(), "getConfig"), 2);
}

// Started before the service (at log-on) or while it is stalled, the window gets no settings at its
// build: they come with the first status that does arrive, and again after the service was away.
TEST_F(ControllerTest, StoredSettingsArriveWithTheFirstStatusAndAgainAfterAnOutage) {
    Controller& c = make();
    c.loadConfig();  // the window's build: nobody answers yet
    c.pollOnce();
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 1 && gui.pending() == 0; }));
    EXPECT_FALSE(view.shownConfig);
    serve();  // the service has started
    c.pollOnce();
    ASSERT_TRUE(until("config office"));
    EXPECT_EQ(std::count(view.said.begin(), view.said.end(), "config office"), 1);
    c.pollOnce();  // loaded: not asked again while the service stays
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 3 && gui.pending() == 0; }));
    auto asked = [&] {
        const auto m = methods();
        return std::count(m.begin(), m.end(), "getConfig");
    };
    EXPECT_EQ(asked(), 1);
    server.reset();  // away...
    c.pollOnce();
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 4; }));
    view.said.clear();
    reply("getConfig", okReply(R"({"network":"lab","secret":""})"));
    serve();  // ...and back, with settings another administrator changed meanwhile
    c.pollOnce();
    ASSERT_TRUE(until("config lab"));
}

// The service cannot be reached: since when, the last rows greyed, and "not installed" where it is not.
TEST_F(ControllerTest, AnUnreachableServiceSaysSinceWhenAndWhetherItIsInstalled) {
    Controller& c = make();
    installed = false;
    c.pollOnce();
    c.pollOnce();
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 2; }));
    for (const DisplayUpdate& u : view.updates) {
        ASSERT_TRUE(u.hero && u.refresh);
        EXPECT_EQ(u.hero->text, kHeroNotInstalled);
        EXPECT_EQ(u.refresh->text, "连不上 BrivelSvc · 自 12:00:00");
        EXPECT_EQ(u.tableStale, true);
    }
    serve();
    c.pollOnce();
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.size() == 3; }));
    EXPECT_EQ(view.updates[2].tableStale, false);
}

// Connected, and the form edited: the connect button applies it (the settings the connection runs
// with are the stored ones, or the ones the window last connected with).
TEST_F(ControllerTest, AnEditedFormWhileConnectedIsAppliedByTheConnectButton) {
    serve();
    reply("getConfig", okReply(R"({"controller":"h","port":11010,"network":"office","secret":"ab****yz",)"
                               R"("vip":"","protocol":"kcp"})"));
    reply("status", okReply(R"({"state":"connected","net":{"vip":"10.126.0.7"}})"));
    Controller& c = make();
    c.loadConfig();
    ASSERT_TRUE(until("config office"));
    c.pollOnce();
    ASSERT_TRUE(gui.runUntil([&] { return !view.updates.empty(); }));
    ipc::Config form = *view.shownConfig;
    c.formEdited(form);  // as it came: nothing to apply
    EXPECT_EQ(view.updates.back().connectText, "已连接");
    form.Network = "lab";
    c.formEdited(form);
    EXPECT_EQ(view.updates.back().connectText, "应用并重连");
    EXPECT_EQ(view.updates.back().canApply, true);
    c.pollOnce();  // a poll keeps saying so
    ASSERT_TRUE(gui.runUntil([&] { return view.updates.back().hero.has_value(); }));
    EXPECT_EQ(view.updates.back().connectText, "应用并重连");
    form.Network = "office";
    c.formEdited(form);  // back as it runs
    EXPECT_EQ(view.updates.back().connectText, "已连接");
    EXPECT_EQ(view.updates.back().canApply, false);
    form.Protocol = "quic";
    c.formEdited(form);
    c.connect(form);  // applied: what it runs with now
    ASSERT_TRUE(gui.runUntil([&] { return !requestUnderWay() && methods().back() == "connect"; }));
    c.formEdited(form);
    EXPECT_EQ(view.updates.back().canApply, false);
    EXPECT_NE(server->requests().back().find(R"("protocol":"quic")"), std::string::npos);
}

// A request that times out may still take effect: no error box, the status line says so, the buttons
// come back, and the next poll says what is so.
TEST_F(ControllerTest, ATimedOutConnectIsNotToldAsAFailure) {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    server = std::make_unique<ScriptedServer>(pipeName, [&](const std::string&) {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return release; });  // a stalled service, until the client gave up
        return std::string();
    });
    Controller& c = make();
    c.connect({.Controller = "h", .Network = "n", .Secret = "s"});
    ASSERT_TRUE(requestUnderWay()) << "said at once, before the service answers";
    ASSERT_TRUE(gui.runUntil([&] { return !requestUnderWay(); }));
    {
        std::lock_guard lock(mu);
        release = true;
    }
    cv.notify_all();
    EXPECT_FALSE(view.saidAny("tell"));
    EXPECT_TRUE(view.saidAny("foot 等待服务响应超时"));
    controller.reset();
    server.reset();
}

// Uninstalling: the outcome is told, not left to the next polls.
TEST_F(ControllerTest, AnUninstallIsConfirmedOrToldAsFailed) {
    for (const unsigned long code : {0UL, 1UL}) {
        SCOPED_TRACE(code);
        view = RecordingView{};
        installed = code != 0;  // a failed removal leaves the service registered
        nextProgram = [&] { return std::make_unique<ScriptedProgram>(time, code, 1); };
        Controller& c = make();
        c.uninstallService();
        ASSERT_TRUE(gui.runUntil([&] { return view.saidAny(code == 0 ? "foot" : "tell"); }));
        EXPECT_EQ(view.said.front(), "ask, 否 by default") << "Enter on the question keeps the service";
        if (code == 0) {
            EXPECT_TRUE(view.saidAny("foot 组网服务已卸载"));
            EXPECT_TRUE(view.saidAny(std::string("hero ") + kHeroNotInstalled));
        } else {
            EXPECT_TRUE(view.saidAny("tell 卸载失败: 服务程序退出码 1"));
        }
        controller.reset();
    }
}

TEST_F(ControllerTest, InstallOutcomes) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ElevatedProgram>()> program;
        bool serving;
        bool registered;
        Controller::InstallOutcome want;
    } cases[] = {
        {"program done, service answers",
         [this] { return std::make_unique<ScriptedProgram>(time, 0, 1); },
         true,
         true,
         {Controller::InstallOutcome::Ready}},
        {"no process handle, service answers", [] { return nullptr; }, true, true, {Controller::InstallOutcome::Ready}},
        {"program failed",
         [this] { return std::make_unique<ScriptedProgram>(time, 1060, 0); },
         true,
         true,
         {Controller::InstallOutcome::ProgramFailed, 1060}},
        {"registered, never answers",
         [this] { return std::make_unique<ScriptedProgram>(time, 0, 0); },
         false,
         true,
         {Controller::InstallOutcome::NotAnswering}},
        {"prompt declined, program never ends",
         [this] { return std::make_unique<ScriptedProgram>(time, std::nullopt, 0); },
         false,
         false,
         {Controller::InstallOutcome::NotRegistered}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.serving) serve();
        installed = c.registered;
        Controller& ctl = make();
        auto program = c.program();
        EXPECT_EQ(ctl.waitForInstall(program.get()), c.want);
        controller.reset();
        server.reset();
    }
}

// Goes through the whole prompt, with the view answering yes, to check what the user sees when an
// install fails. No server is started, and the service stays unregistered throughout.
TEST_F(ControllerTest, InstallFailuresAreToldAndInputComesBack) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ElevatedProgram>()> program;
        std::string told;
    } cases[] = {
        {"exit code", [this] { return std::make_unique<ScriptedProgram>(time, 5, 0); },
         "tell 安装失败: 服务程序退出码 5"},
        {"not registered", [this] { return std::make_unique<ScriptedProgram>(time, 0, 0); },
         "tell 服务安装没有完成。\n如果你在 UAC 对话框点了「否」, 可以稍后再试。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installed = false;
        nextProgram = c.program;
        view = RecordingView{};
        Controller& ctl = make();
        ctl.promptInstall(true);
        // The not-installed hero is the end of the failure path. The explanation and the return of
        // input must have been said by then, so they are checked without more waiting.
        ASSERT_TRUE(until("hero " + std::string(kHeroNotInstalled)));
        EXPECT_TRUE(view.saidAny(c.told));
        EXPECT_TRUE(view.saidAny("input on"));
        EXPECT_FALSE(ctl.installing());
        controller.reset();
    }
}

// Both starts end in the same not-installed text, so the difference between them is whether the
// question was asked on the way.
TEST_F(ControllerTest, FirstRunAsksOrShowsNotInstalled) {
    installed = false;
    view.answer = false;
    Controller& c = make();
    c.start(/*firstRun=*/true, /*startupOnly=*/false);
    ASSERT_TRUE(until("foot " + std::string(kFootNotInstalled)));
    EXPECT_TRUE(view.saidAny("ask")) << "a declined prompt ends in the not-installed state";
    controller.reset();

    // The new view would answer yes, so a question asked by mistake would lead on to an install
    // instead of quietly ending in the expected text.
    view = RecordingView{};
    Controller& startup = make();
    startup.start(/*firstRun=*/true, /*startupOnly=*/true);
    ASSERT_TRUE(until("foot " + std::string(kFootNotInstalled)));
    EXPECT_FALSE(view.saidAny("ask")) << "a log-on start does not ask";
}

TEST_F(ControllerTest, CallsPostedBeforeTheControllerWentAwayDoNothing) {
    serve();
    Controller& c = make();
    c.pollOnce();
    // The poll has already posted its call, so the condition holds at once and nothing is run. The
    // call is still waiting when the controller is destroyed.
    ASSERT_TRUE(gui.runUntil([&] { return gui.pending() > 0; }));
    controller.reset();
    // Now the leftover call runs without its controller. It has to notice that and return, or it
    // would use a destroyed object.
    ASSERT_TRUE(gui.runUntil([&] { return gui.pending() == 0; }));
    EXPECT_TRUE(view.updates.empty());
}

}  // namespace
}  // namespace brivel::ui
