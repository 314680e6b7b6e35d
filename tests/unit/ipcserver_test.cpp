// IPC server: framing, every method, the token guard and the derived status.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

#include "common/json.h"
#include "ipc/codec.h"
#include "platform/locations.h"
#include "support/fake_process.h"
#include "support/fake_time.h"
#include "support/memory_conn.h"
#include "support/service_fakes.h"
#include "support/temp_dir.h"
#include "svc/core_manager.h"
#include "svc/ipcserver.h"
#include "svc/paths.h"

namespace brivel::svc {
namespace {

// Drives the IPC server inside the test process: single requests go through answerLine, whole byte
// streams through handle on a MemoryConn, and the answers are compared. The fixture joins a
// ServiceApi and two file loggers to fakes for the core, the peers and the configuration store.
// Tests change the fakes between calls to steer an answer and look at them afterwards for side
// effects. The StateHolder is shared by connect, disconnect and status, and status can move it as
// well, so the order of calls within a test matters.
const std::string kToken(48, 'a');
using testing::FakeCore;
using testing::FakePeers;
using testing::MemoryStore;

// The api is built from the members above it and the server from the api, so both must stay
// declared after what they use. Each test gets a new fixture, and state left by one test does not
// reach another.
class ServerTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    Logger coreLog{dir.file("core.log"), kLogMaxSize, kLogKeep};
    Logger svcLog{dir.file("svc.log"), kLogMaxSize, kLogKeep};
    FakeCore core;
    FakePeers peers;
    MemoryStore store;
    StateHolder state{ipc::kStateDisconnected};
    ServiceApi api{core, peers, coreLog, svcLog, store, kToken, "0.5.10", state};
    // The pipe name plays no part, because the tests call answerLine and handle directly.
    Server server{api, svcLog, "unused"};

    // Sends one request as an encoded line and returns the parsed answer. The params are raw JSON
    // text, not a value to be quoted, and the answer must end in a line feed and parse as JSON.
    Json call(const std::string& method, const std::string& token = "", const std::string& params = "") {
        ipc::Request r{9, method, token, params};
        std::string line = server.answerLine(ipc::Encode(r));
        EXPECT_EQ(line.back(), '\n');
        return *ParseJson(line);
    }
    // Joins code and message so that one comparison covers both, as in "EBADREQ 参数不合法". A
    // successful answer has neither key and gives a single space.
    static std::string err(const Json& j) { return j.value("error", "") + " " + j.value("message", ""); }
    std::string svcLogText() {
        // Lines may still be held by the logger, so they are flushed before the file is read.
        svcLog.Flush();
        return testing::ReadFile(dir.file("svc.log"));
    }
};

TEST_F(ServerTest, FramingAnswersEachLineInOrder) {
    testing::MemoryConn conn(
        "{\"id\":1,\"method\":\"ping\"}\r\n\n   \nnot "
        "json\n{\"id\":2,\"method\":\"Ping\"}\n{\"id\":3,\"method\":\"ping\"}",
        5);
    server.handle(conn);
    EXPECT_EQ(conn.output,
              "{\"id\":1,\"ok\":true,\"result\":{\"version\":\"0.5.10\"}}\n"
              "{\"id\":0,\"ok\":false,\"error\":\"EBADREQ\",\"message\":\"请求不是合法 JSON\"}\n"
              "{\"id\":2,\"ok\":false,\"error\":\"EBADREQ\",\"message\":\"未知方法: Ping\"}\n"
              "{\"id\":3,\"ok\":true,\"result\":{\"version\":\"0.5.10\"}}\n");
    EXPECT_EQ(conn.writes, 4);  // one write per response
    // The connection wrote the request lines after its answers, without being asked.
    EXPECT_NE(testing::ReadFile(dir.file("svc.log")).find("IPC Ping"), std::string::npos);
    EXPECT_NE(svcLogText().find("IPC ping"), std::string::npos);
    EXPECT_NE(svcLogText().find("IPC Ping"), std::string::npos);
}

TEST_F(ServerTest, LineLimitIsOneMebibyteWithItsLineEnd) {
    // The JSON around the name takes 18 bytes before it and 2 after. With 1048576 - 21 letters the
    // text is 1048575 bytes long, and the line feed makes it exactly 1048576.
    const std::string fits = "{\"id\":1,\"method\":\"" + std::string(1024 * 1024 - 21, 'x') + "\"}";
    ASSERT_EQ(fits.size() + 1, 1024u * 1024);
    testing::MemoryConn ok(fits + "\n");
    server.handle(ok);
    // The complaint about the method shows that the line was accepted and parsed.
    EXPECT_NE(ok.output.find("未知方法"), std::string::npos);

    // Spaces are used because a blank line within the limit would be skipped and the ping behind
    // it answered. The empty output shows that the connection ended at the long line instead.
    testing::MemoryConn tooLong(std::string(1024 * 1024 + 1, ' ') + "\n{\"id\":1,\"method\":\"ping\"}\n", 4096);
    server.handle(tooLong);
    EXPECT_EQ(tooLong.output, "");  // closed without any response
}

TEST_F(ServerTest, WriteFailureEndsTheConnection) {
    testing::MemoryConn conn("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n");
    conn.failWrites = true;
    server.handle(conn);
    // The inner search finds the first entry and the outer one starts just past it, so this holds
    // when at most one ping was logged: the second request was not handled.
    EXPECT_EQ(svcLogText().find("IPC ping", svcLogText().find("IPC ping") + 1), std::string::npos);
}

TEST_F(ServerTest, StatusBeforeAnything) {
    Json s = call("status")["result"];
    EXPECT_EQ(s["svcVersion"], "0.5.10");
    EXPECT_EQ(s["state"], "disconnected");
    EXPECT_EQ(s["since"], "");
    // With no peers the answer carries an empty array, not null.
    EXPECT_TRUE(s["net"]["peers"].is_array());
    EXPECT_TRUE(s["net"]["peers"].empty());
    EXPECT_EQ(s["net"]["tunnel"], "kcp");  // falls back to the configured protocol
    EXPECT_EQ(s["dataAgeSec"], -1);
}

TEST_F(ServerTest, PrivilegedMethodsNeedTheExactToken) {
    for (const char* m : {"setConfig", "connect", "disconnect", "logs"}) {
        // No token, one character too many, one too few, and the right length with the wrong
        // content: a comparison by prefix or by length alone would let one of them through.
        for (const std::string& t : {std::string(), kToken + "b", kToken.substr(1), std::string(48, 'b')}) {
            EXPECT_EQ(err(call(m, t, "[1]")), "EPERM 需要管理员权限") << m;
        }
    }
    // The refused calls must also have had no effect: disconnect stopped nothing and setConfig
    // saved nothing.
    EXPECT_EQ(core.stops, 0);
    EXPECT_EQ(store.saves, 0);
    EXPECT_EQ(err(call("nope", kToken)), "EBADREQ 未知方法: nope");
}

// getConfig needs no token: it tells whether a secret is stored, and nothing of it.
TEST_F(ServerTest, GetConfigMasksEverySecretWhole) {
    const std::pair<std::string, std::string> cases[] = {{"", ""},           {"abcd", "****"},       {"a", "****"},
                                                         {"abcdef", "****"}, {"0123456789", "****"}, {"密钥", "****"}};
    for (const auto& [secret, masked] : cases) {
        store.cfg.Secret = secret;
        EXPECT_EQ(call("getConfig")["result"]["secret"], masked) << secret;
    }
    store.loadError = Error("unexpected end of input");
    EXPECT_EQ(err(call("getConfig")), "EINTERNAL unexpected end of input");
}

TEST_F(ServerTest, SetConfigRules) {
    EXPECT_EQ(err(call("setConfig", kToken)), "EBADREQ 参数不合法");
    EXPECT_EQ(err(call("setConfig", kToken, R"({"port":"x"})")), "EBADREQ 参数不合法");
    EXPECT_EQ(err(call("setConfig", kToken, R"({"controller":"c","network":"n","secret":"s","port":70000})")),
              "EBADREQ 端口不合法");
    EXPECT_EQ(store.saves, 0);

    // An empty secret is saved without validation; JSON null saves an empty record.
    EXPECT_TRUE(call("setConfig", kToken, R"({"controller":"","port":-1})")["ok"]);
    EXPECT_EQ(store.cfg.Port, -1);
    EXPECT_TRUE(call("setConfig", kToken, "null")["result"]["saved"]);
    EXPECT_EQ(store.cfg.Port, 11010);
    EXPECT_EQ(store.cfg.Protocol, "kcp");

    // The mask getConfig showed, sent back unchanged, keeps the stored secret.
    store.cfg = ipc::Config{"c", 11010, "n", "realsecret", "", "kcp"};
    ASSERT_TRUE(call(
        "setConfig", kToken,
        R"({"controller":"c2","port":11010,"network":"n","secret":"****","vip":"10.0.0.9","protocol":"QUIC"})")["ok"]);
    EXPECT_EQ(store.cfg.Secret, "realsecret");
    EXPECT_EQ(store.cfg.Controller, "c2");
    EXPECT_NE(svcLogText().find("配置已更新(主控=c2 网络=n 协议=QUIC vip=\"10.0.0.9\")"), std::string::npos);
    EXPECT_EQ(svcLogText().find("realsecret"), std::string::npos);
    EXPECT_TRUE(core.starts.empty());  // the running core is not touched
    // Any other text with asterisks in it is a secret as typed.
    for (const char* typed : {"pa*ss", "re****et", "ab****", "****x"}) {
        store.cfg.Secret = "realsecret";
        ASSERT_TRUE(call("setConfig", kToken,
                         R"({"controller":"c","port":1,"network":"n","secret":")" + std::string(typed) + "\"}")["ok"]);
        EXPECT_EQ(store.cfg.Secret, typed);
    }

    // The mask while the stored configuration is unreadable stands for a secret that is lost: it
    // is saved as none (and so without validation), never as "****".
    store.loadError = Error("bad file");
    ASSERT_TRUE(call("setConfig", kToken, R"({"controller":"c","network":"n","secret":"****"})")["ok"]);
    EXPECT_EQ(store.cfg.Secret, "");
    ASSERT_TRUE(call("setConfig", kToken, R"({"controller":"c","port":1,"network":"n","secret":"xx****yy"})")["ok"]);
    EXPECT_EQ(store.cfg.Secret, "xx****yy");
    store.loadError.reset();
    store.saveError = Error("disk full");
    EXPECT_EQ(err(call("setConfig", kToken, "{}")), "EINTERNAL disk full");
}

TEST_F(ServerTest, ConnectAndDisconnect) {
    store.cfg = ipc::Config{"stored", 11010, "n", "storedsecret", "", "udp"};
    // An empty controller: nothing saved, the stored configuration starts.
    ASSERT_TRUE(call("connect", kToken, R"({"controller":"","secret":"x"})")["result"]["started"]);
    EXPECT_EQ(store.saves, 0);
    EXPECT_EQ(core.starts.back().Controller, "stored");
    EXPECT_EQ(state.Get().first, "connecting");

    // The unchanged mask is replaced by the stored secret before saving and starting.
    ASSERT_TRUE(call("connect", kToken, R"({"controller":"new","port":9,"network":"n","secret":"****"})")["ok"]);
    EXPECT_EQ(store.cfg.Controller, "new");
    EXPECT_EQ(store.cfg.Secret, "storedsecret");
    EXPECT_EQ(core.starts.back().Secret, "storedsecret");
    // Anything else is the secret as typed.
    ASSERT_TRUE(call("connect", kToken, R"({"controller":"new","port":9,"network":"n","secret":"pa*ss"})")["ok"]);
    EXPECT_EQ(store.cfg.Secret, "pa*ss");
    EXPECT_EQ(core.starts.back().Secret, "pa*ss");

    // Refused, and not saved: "error" and the message in lastError; the stored configuration is
    // the last good one.
    const int saves = store.saves;
    Json r = call("connect", kToken, R"({"controller":"c","network":"n","secret":""})");
    EXPECT_EQ(err(r), "EBADREQ 密钥不能为空");
    EXPECT_EQ(store.saves, saves);
    EXPECT_EQ(store.cfg.Controller, "new");
    EXPECT_EQ(state.Get().first, "error");
    core.snap.running = false;
    EXPECT_EQ(call("status")["result"]["lastError"], "密钥不能为空");

    ASSERT_TRUE(call("disconnect", kToken)["result"]["stopped"]);
    EXPECT_EQ(state.Get().first, "disconnected");
    // The supervisor still holds an error: reported as "error", stored as "disconnected".
    EXPECT_EQ(call("status")["result"]["state"], "error");
    EXPECT_EQ(state.Get().first, "disconnected");

    store.loadError = Error("corrupt");
    EXPECT_EQ(err(call("connect", kToken)), "EINTERNAL corrupt");
}

// Two connections at once: one operation takes effect, then the other takes effect and stores
// its state, and only then does the first store its own. The held state must follow the one that
// took effect last, never end as "connecting" with no core.
TEST_F(ServerTest, TheHeldStateFollowsTheOperationThatTookEffectLast) {
    const std::string params = R"({"controller":"c","port":11010,"network":"n","secret":"s3cret","protocol":"udp"})";
    auto connect = [&] { call("connect", kToken, params); };
    auto disconnect = [&] { call("disconnect", kToken); };
    auto status = [&] { call("status"); };
    const struct {
        const char* what;
        std::function<void()>* hook;  // where the second operation cuts in
        std::function<void()> first, second;
        bool coreRuns;
        const char* held;
    } cases[] = {
        {"disconnect inside connect", &core.afterStart, connect, disconnect, false, "disconnected"},
        {"connect inside disconnect", &core.afterStop, disconnect, connect, true, "connecting"},
        {"disconnect inside a status that saw the core run", &core.afterSnapshot, status, disconnect, false,
         "disconnected"},
    };
    for (const auto& c : cases) {
        core.snap = CoreSnapshot{true, 4242, 0, "", core.ops};
        state.Set(ipc::kStateConnecting);
        *c.hook = c.second;
        c.first();
        EXPECT_EQ(core.snap.running, c.coreRuns) << c.what;
        EXPECT_EQ(state.Get().first, c.held) << c.what;
        EXPECT_EQ(call("status")["result"]["state"], std::string(c.held)) << c.what;
    }
}

// The same methods over config.json itself, while a core runs: a configuration the core could not
// start with is refused before anything is written, so the file keeps its bytes and the core runs on.
class StoredFileTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::ScopedEnv root{platform::kDataRootEnv, dir.file("Brivel")};
    Logger coreLog{dir.file("core.log"), kLogMaxSize, kLogKeep};
    Logger svcLog{dir.file("svc.log"), kLogMaxSize, kLogKeep};
    FakeCore core;
    FakePeers peers;
    std::unique_ptr<ConfigStore> store = NewFileConfigStore();
    StateHolder state{ipc::kStateDisconnected};
    ServiceApi api{core, peers, coreLog, svcLog, *store, kToken, "0.5.10", state};
    Server server{api, svcLog, "unused"};

    Json call(const std::string& method, const std::string& params) {
        std::string line = server.answerLine(ipc::Encode(ipc::Request{3, method, kToken, params}));
        return *ParseJson(line);
    }
    std::string file() { return testing::ReadFile(ConfigPath()); }
};

const std::string kLabel63(63, 'a');
const std::string kName253 = kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + std::string(61, 'b');

// One field of a good configuration changed, as the window (or a script) would send it.
std::string withField(const char* key, const std::string& value) {
    Json j = *ParseJson(
        R"({"controller":"203.0.113.5","port":11010,"network":"office","secret":"s3cret","vip":"","protocol":"udp"})");
    if (std::string(key) == "port") {
        j[key] = std::stoll(value);
    } else {
        j[key] = value;
    }
    return DumpJson(j);
}

TEST_F(StoredFileTest, RefusedConfigurationsLeaveTheFileAndTheRunningCoreAlone) {
    ASSERT_TRUE(call("connect", withField("network", "good"))["ok"]);
    const std::string before = file();
    ASSERT_NE(before.find("\"network\": \"good\""), std::string::npos);
    const CoreSnapshot running = core.Snapshot();
    ASSERT_TRUE(running.running);
    const struct {
        const char* key;
        std::string value;
        const char* message;
    } refused[] = {
        {"port", "99999", "端口不合法"},
        {"port", "-1", "端口不合法"},
        {"vip", "300.1.1.1", "虚拟 IP 格式不对(例 10.126.0.4,留空则自动分配)"},
        {"controller", "a b", "主控地址格式不对(例 mesh.example.com 或 203.0.113.5)"},
        {"controller", "mesh.example:99999", "主控地址格式不对(例 mesh.example.com 或 203.0.113.5)"},
        {"controller", "10.126.0.256", "主控地址的 IPv4 格式不对(例 203.0.113.5)"},
        {"controller", "fd00::1", "IPv6 主控地址要加方括号(例 [fd00::1])"},
        {"controller", "[fd00::x]", "主控地址的 IPv6 格式不对(例 [fd00::1])"},
        {"controller", kLabel63 + "a.example", "主控地址每段最多 63 个字符"},
        {"controller", kName253 + "b", "主控地址太长(最多 253 个字符)"},
        {"controller", "-x", "主控地址不能以 - 开头"},
        {"network", std::string(499, 'n'), "网络名太长(最多 256 字节)"},
        {"network", "", "网络名不能为空"},
        {"secret", std::string(257, 's'), "密钥太长(最多 256 字节)"},
    };
    for (const char* method : {"connect", "setConfig"}) {
        for (const auto& c : refused) {
            SCOPED_TRACE(std::string(method) + " " + c.key + "=" + c.value.substr(0, 40));
            state.Set(ipc::kStateConnecting);
            Json r = call(method, withField(c.key, c.value));
            EXPECT_EQ(r["ok"], false);
            EXPECT_EQ(r.value("error", ""), "EBADREQ");
            EXPECT_EQ(r.value("message", ""), c.message);
            EXPECT_EQ(file(), before);
            EXPECT_EQ(store->Load().config.Network, "good");
            EXPECT_EQ(core.starts.size(), 1u);
            EXPECT_EQ(core.stops, 0);
            EXPECT_TRUE(core.Snapshot().running);
            EXPECT_EQ(core.Snapshot().pid, running.pid);
            // A refused connect shows as "error" with the reason; setConfig leaves the state as it is.
            EXPECT_EQ(state.Get().first, std::string(method) == "connect" ? "error" : "connecting");
            if (std::string(method) == "connect") {
                EXPECT_EQ(core.Snapshot().lastErr, c.message);
            }
        }
    }
    // connect with an empty secret is refused and not stored either (setConfig keeps such a one as
    // "not configured yet").
    Json r = call("connect", withField("secret", ""));
    EXPECT_EQ(r.value("message", ""), "密钥不能为空");
    EXPECT_EQ(file(), before);
}

TEST_F(StoredFileTest, EdgeCasesThatAreAcceptedAreStoredAndStarted) {
    const struct {
        const char* key;
        std::string value;
    } accepted[] = {
        {"controller", kLabel63 + ".example"},
        {"controller", kName253},
        {"controller", "[fd00::1]"},
        {"controller", "mesh-1.example.com"},
        {"network", std::string(256, 'n')},
        {"secret", std::string(256, 's')},
        {"port", "65535"},
    };
    for (const char* method : {"setConfig", "connect"}) {
        for (const auto& c : accepted) {
            SCOPED_TRACE(std::string(method) + " " + c.key + "=" + c.value.substr(0, 40));
            Json r = call(method, withField(c.key, c.value));
            ASSERT_EQ(r["ok"], true) << r.dump();
            const ipc::Config stored = *DecodeConfigFile(file());
            const std::string got = std::string(c.key) == "controller" ? stored.Controller
                                    : std::string(c.key) == "network"  ? stored.Network
                                    : std::string(c.key) == "secret"   ? stored.Secret
                                                                       : std::to_string(stored.Port);
            EXPECT_EQ(got, c.value);
            if (std::string(method) == "connect") {
                EXPECT_EQ(core.starts.back(), stored);
            }
        }
    }
}

TEST_F(StoredFileTest, TheMaskSentBackKeepsTheSecretStoredNow) {
    for (const std::string secret : {"abc", "0123456789"}) {
        ASSERT_TRUE(call("setConfig", withField("secret", secret))["ok"]);
        const std::string mask = call("getConfig", "")["result"]["secret"];
        ASSERT_TRUE(call("connect", withField("secret", mask))["ok"]);
        EXPECT_EQ(store->Load().config.Secret, secret);
        EXPECT_EQ(core.starts.back().Secret, secret);
    }
    // The mask a window got before another administrator removed the secret: there is nothing to
    // keep, and the user never typed "****": refused with a reason, nothing stored or started.
    ASSERT_TRUE(call("setConfig", withField("secret", ""))["ok"]);
    const size_t starts = core.starts.size();
    for (const char* method : {"connect", "setConfig"}) {
        Json r = call(method, withField("secret", "****"));
        EXPECT_EQ(r["ok"], false) << method;
        EXPECT_EQ(r["message"], "服务里已没有保存的密钥, 请重新输入完整密钥") << method;
    }
    EXPECT_EQ(core.starts.size(), starts);
    EXPECT_EQ(store->Load().config.Secret, "");
}

TEST_F(ServerTest, StatusMovesWithTheCoreAndThePeers) {
    // A running core without peer data counts as "connecting"; the peer snapshot set further down
    // turns it into "connected". Asking for the status is what moves the held state here.
    core.snap = CoreSnapshot{true, 77, 2, ""};
    Json s = call("status")["result"];
    EXPECT_EQ(s["state"], "connecting");
    EXPECT_NE(s["since"], "");
    auto list = std::make_shared<ipc::PeerList>(1);
    (*list)[0].IP = "10.126.0.2";
    peers.snap = PeerSnapshot{list, "10.126.0.4", "udp", "exit status 1"};
    peers.version = "2.1.0";
    peers.age = 3;
    s = call("status")["result"];
    EXPECT_EQ(s["state"], "connected");
    EXPECT_EQ(s["net"]["vip"], "10.126.0.4");
    // The reported tunnel wins over the configured protocol, which is used only when none is
    // reported.
    EXPECT_EQ(s["net"]["tunnel"], "udp");
    EXPECT_EQ(s["net"]["peers"].size(), 1u);
    EXPECT_EQ(s["core"]["version"], "2.1.0");
    EXPECT_EQ(s["core"]["restarts"], 2);
    EXPECT_EQ(s["lastError"], "exit status 1");  // the poller's, as the core has none
    EXPECT_EQ(s["dataAgeSec"], 3);
    EXPECT_EQ(s["net"]["peers"][0].count("isSelf"), 0u);

    // The core stops by itself: the held state is reported as it is.
    core.snap = CoreSnapshot{false, 0, 3, "exit status 1"};
    EXPECT_EQ(call("status")["result"]["state"], "connected");
}

// Every status answer is the one encoded status, shared, with the request's id in front: the
// line is what the encoder makes of the whole response, whatever the id.
TEST_F(ServerTest, StatusAnswersShareOneEncodedResult) {
    auto list = std::make_shared<ipc::PeerList>(3);
    (*list)[1].IP = "10.126.0.2";
    peers.snap = PeerSnapshot{list, "10.126.0.4", "udp", ""};
    const ServiceApi::Answer first = api.HandleShared(ipc::Request{1, "status", "", ""});
    const ServiceApi::Answer second = api.HandleShared(ipc::Request{2, "status", "", ""});
    ASSERT_TRUE(first.shared);
    EXPECT_EQ(first.shared.get(), second.shared.get()) << "nothing changed: the same text, not a copy";
    EXPECT_FALSE(first.response.Result) << "the result is the shared text only";
    for (const int64_t id : {int64_t{0}, int64_t{7}, int64_t{-3}, int64_t{9007199254740993}}) {
        const ipc::Request req{id, "status", "", ""};
        const std::string line = server.answerLine(ipc::Encode(req));
        EXPECT_EQ(line, ipc::Encode(api.Handle(req)) + "\n") << id;
        EXPECT_EQ(line, "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"result\":" + *first.shared + "}\n");
    }
    // A change makes a new text; an answer on its way keeps the one it has.
    const std::string before = *first.shared;
    peers.age = 4;
    const ServiceApi::Answer third = api.HandleShared(ipc::Request{3, "status", "", ""});
    EXPECT_NE(third.shared.get(), first.shared.get());
    EXPECT_EQ(*first.shared, before);
    EXPECT_EQ(Json::parse(*third.shared)["dataAgeSec"], 4);
    // The other methods answer as before, without a shared result.
    EXPECT_FALSE(api.HandleShared(ipc::Request{4, "ping", "", ""}).shared);
    EXPECT_FALSE(api.HandleShared(ipc::Request{5, "Status", "", ""}).shared);
}

// A status too large to copy into one buffer goes out in pieces that make exactly the line, and
// the connection goes on with the next request.
TEST_F(ServerTest, ALargeStatusArrivesWholeAmongOtherAnswers) {
    auto list = std::make_shared<ipc::PeerList>(8000);
    for (size_t i = 0; i < list->size(); ++i) (*list)[i].Hostname = "host-" + std::to_string(i) + ".mesh.example";
    peers.snap = PeerSnapshot{list, "10.126.0.4", "udp", ""};
    const std::string expected = server.answerLine(R"({"id":5,"method":"status"})");
    ASSERT_GT(expected.size(), 1024u * 1024);
    testing::MemoryConn conn(
        "{\"id\":1,\"method\":\"ping\"}\n{\"id\":5,\"method\":\"status\"}\n{\"id\":2,\"method\":\"ping\"}\n");
    server.handle(conn);
    const std::string ping1 = "{\"id\":1,\"ok\":true,\"result\":{\"version\":\"0.5.10\"}}\n";
    const std::string ping2 = "{\"id\":2,\"ok\":true,\"result\":{\"version\":\"0.5.10\"}}\n";
    EXPECT_TRUE(conn.output == ping1 + expected + ping2) << conn.output.size();
    auto parsed = ParseJson(expected.substr(0, expected.size() - 1));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["result"]["net"]["peers"].size(), 8000u);
    EXPECT_EQ((*parsed)["id"], 5);
}

TEST_F(ServerTest, EveryInputOfAStatusReachesTheNextOne) {
    // An encoded status is sent again while nothing it is made of has changed; each change below
    // must show in the very next answer.
    auto result = [&] { return DumpJson(call("status")["result"]); };
    std::string last = result();
    EXPECT_EQ(result(), last) << "nothing changed";
    auto oneOtherPeer = [] {
        auto list = std::make_shared<ipc::PeerList>(1);
        (*list)[0].IP = "10.126.0.9";
        return std::shared_ptr<const ipc::PeerList>(list);
    };
    // The changes pile up, so their order matters. The configured protocol shows only until a
    // tunnel is reported, and the poller's error only until the core has one; in the opposite
    // order those two changes would leave the answer as it was.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"held state", [&] { state.Set(ipc::kStateError); }},
        {"configured protocol (no tunnel reported)", [&] { store.cfg.Protocol = "tcp"; }},
        {"core running", [&] { core.snap.running = true; }},
        {"core pid", [&] { core.snap.pid = 78; }},
        {"restarts", [&] { core.snap.restarts = 1; }},
        {"poller error", [&] { peers.snap.lastErr = "exit status 2"; }},
        {"core error", [&] { core.snap.lastErr = "启动内核失败"; }},
        {"virtual IP", [&] { peers.snap.vip = "10.126.0.4"; }},
        {"tunnel", [&] { peers.snap.tunnel = "quic"; }},
        {"peer table", [&] { peers.snap.peers = oneOtherPeer(); }},
        {"core version", [&] { peers.version = "2.1.1"; }},
        {"data age", [&] { peers.age = 4; }},
    };
    for (const auto& [what, change] : changes) {
        change();
        const std::string now = result();
        EXPECT_NE(now, last) << what;
        // Each answer is compared with the one just before it, so a change cannot pass on the
        // strength of an earlier one.
        last = now;
    }
}

TEST_F(ServerTest, LogsCounts) {
    EXPECT_TRUE(call("logs", kToken)["result"]["lines"].is_null());  // no core log yet
    // More lines than the largest accepted count, so the sizes below come from the request and not
    // from a short log.
    for (int i = 0; i < 2500; ++i) coreLog.Write("line " + std::to_string(i));
    // A count outside 1 to 2000 or of the wrong type falls back to 200 and is not clamped: 2000
    // gives 2000 lines, 2001 gives 200.
    auto count = [&](const std::string& params) { return call("logs", kToken, params)["result"]["lines"].size(); };
    EXPECT_EQ(count(""), 200u);
    EXPECT_EQ(count(R"({"lines":0})"), 200u);
    EXPECT_EQ(count(R"({"lines":-4})"), 200u);
    EXPECT_EQ(count(R"({"lines":2001})"), 200u);
    EXPECT_EQ(count(R"({"lines":"5"})"), 200u);
    EXPECT_EQ(count(R"({"lines":5})"), 5u);
    EXPECT_EQ(count(R"({"lines":2000})"), 2000u);
    Json last = call("logs", kToken, R"({"lines":1})")["result"]["lines"][0];
    EXPECT_NE(last.get<std::string>().find("line 2499"), std::string::npos);
}

// With the real supervisor and both requests on threads of their own, many times over: the held
// state always ends as the core is.
TEST(ServerRace, ConnectAndDisconnectTogetherLeaveTheStateTheCoreIsIn) {
    testing::TempDir dir;
    const std::string exe = dir.file("brivel-core.exe");
    testing::WriteFile(exe, "stand-in");
    Logger coreLog{dir.file("core.log"), kLogMaxSize, kLogKeep};
    Logger svcLog{dir.file("svc.log"), kLogMaxSize, kLogKeep};
    testing::FakeLauncher launcher;
    testing::FakeTime time;
    CoreManager core(coreLog, launcher, time, CoreLocation{[&] { return exe; }, [&] { return dir.path(); }});
    FakePeers peers;
    MemoryStore store;
    StateHolder state{ipc::kStateDisconnected};
    ServiceApi api{core, peers, coreLog, svcLog, store, kToken, "0.5.10", state};
    const std::string params = R"({"controller":"c","port":11010,"network":"n","secret":"s3cret","protocol":"udp"})";
    for (int i = 0; i < 600; ++i) {
        std::thread a([&] { api.Handle(ipc::Request{1, "connect", kToken, params}); });
        std::thread b([&] { api.Handle(ipc::Request{2, "disconnect", kToken, ""}); });
        a.join();
        b.join();
        const bool runs = core.Snapshot().running;
        ASSERT_EQ(state.Get().first, runs ? "connecting" : "disconnected") << "try " << i;
        ASSERT_EQ(api.BuildStatus().State, runs ? "connecting" : "disconnected") << "try " << i;
    }
}

TEST(StateHolder, FollowKeepsTheWordOfTheLaterOperation) {
    StateHolder h(ipc::kStateDisconnected);
    h.Follow("connecting", 2);
    h.Follow("disconnected", 1);  // stored after the later one: too late
    EXPECT_EQ(h.Get().first, "connecting");
    h.Follow("connected", 2);  // a status that saw operation 2 take hold
    EXPECT_EQ(h.Get().first, "connected");
    h.Follow("disconnected", 3);
    EXPECT_EQ(h.Get().first, "disconnected");
}

// The pair holds the state and the time it was entered, empty until the first change. Setting the
// state already held keeps the old time, so repeated calls do not make a state look newer than it
// is.
TEST(StateHolder, SetStampsOnlyOnChange) {
    StateHolder h(ipc::kStateDisconnected);
    EXPECT_EQ(h.Get(), (std::pair<std::string, std::string>{"disconnected", ""}));
    h.Set("disconnected");
    EXPECT_EQ(h.Get().second, "");
    h.Set("connecting");
    const std::string since = h.Get().second;
    EXPECT_FALSE(since.empty());
    h.Set("connecting");
    EXPECT_EQ(h.Get().second, since);
}

}  // namespace
}  // namespace brivel::svc
