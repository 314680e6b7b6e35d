// An organisation's policy: what its values set, the configuration it makes of config.json, what
// it refuses through the pipe, and the watch that applies a change once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/json.h"
#include "ipc/codec.h"
#include "support/service_fakes.h"
#include "support/temp_dir.h"
#include "svc/ipcserver.h"
#include "svc/policy.h"
#include "svc/policy_watch.h"

namespace brivel::svc {
namespace {

using platform::KeyValues;
using platform::RegistryValue;
using testing::FakeCore;
using testing::FakePeers;
using testing::MemoryStore;

RegistryValue text(const char* name, std::string value) {
    return RegistryValue{RegistryValue::Kind::Text, name, std::move(value), 0};
}
RegistryValue number(const char* name, uint64_t value) {
    return RegistryValue{RegistryValue::Kind::Number, name, "", value};
}
KeyValues key(std::vector<RegistryValue> values) {
    return KeyValues{true, std::move(values)};
}
// A SecretFile reader that knows one file.
SecretFileReader files(std::string path, Result<std::string> content) {
    return [path, content](const std::string& asked) -> Result<std::string> {
        if (asked != path) return Fail("no such file " + asked);
        return content;
    };
}

TEST(PolicyDecode, EveryValueOfTheTableSetsWhatItNames) {
    const Policy p =
        DecodePolicy(key({text("Controller", "mesh.corp.example"), number("Port", 7000), text("Network", "office"),
                          text("Secret", "gpo-secret"), text("VirtualIP", "10.126.0.9"), text("Protocol", "QUIC"),
                          number("AlwaysOn", 1), number("AllowUserSettings", 0), text("ManagedBy", "Contoso IT")}),
                     {});
    EXPECT_EQ(p.controller, "mesh.corp.example");
    EXPECT_EQ(p.port, 7000);
    EXPECT_EQ(p.network, "office");
    EXPECT_EQ(p.secret, "gpo-secret");
    EXPECT_EQ(p.vip, "10.126.0.9");
    EXPECT_EQ(p.protocol, "QUIC");
    EXPECT_TRUE(p.alwaysOn);
    EXPECT_FALSE(p.allowUserSettings);
    EXPECT_EQ(p.managedBy, "Contoso IT");
    EXPECT_TRUE(p.problems.empty());
    EXPECT_EQ(ManagedFields(p),
              (std::vector<std::string>{"controller", "port", "network", "secret", "vip", "protocol"}));
    // Every value of the shared table is one the reader takes (the ADMX test checks the template
    // against the same table).
    for (const auto& info : ipc::kPolicyValues) {
        const Policy one =
            DecodePolicy(key({info.kind == ipc::PolicyKind::Text
                                  ? text(info.name, "x")
                                  : number(info.name, info.value == ipc::PolicyValue::AllowUserSettings ? 0 : 1)}),
                         files("x", std::string("s")));
        EXPECT_FALSE(one == Policy{}) << info.name;
    }
}

TEST(PolicyDecode, WrongTypesEmptyTextsUnknownNamesAndLetterCase) {
    const Policy p =
        DecodePolicy(key({number("Controller", 5), text("Port", "7000"), text("network", "lower-case name"),
                          text("VirtualIP", ""), text("**del.Protocol", ""), number("ALWAYSON", 2)}),
                     {});
    EXPECT_FALSE(p.controller);
    EXPECT_FALSE(p.port);
    EXPECT_EQ(p.network, "lower-case name");  // the registry's names know no case
    EXPECT_FALSE(p.vip);                      // "enabled" with an empty box sets nothing
    EXPECT_FALSE(p.protocol);
    EXPECT_TRUE(p.alwaysOn);
    ASSERT_EQ(p.problems.size(), 2u);
    EXPECT_EQ(p.problems[0], "组织策略 Controller 的类型不对(应为 REG_SZ), 未采用");
    EXPECT_EQ(p.problems[1], "组织策略 Port 的类型不对(应为 REG_DWORD), 未采用");
    EXPECT_TRUE(DecodePolicy(KeyValues{}, {}).empty());
}

TEST(PolicyDecode, SecretFileWinsAndARefusedOneSetsNoSecret) {
    const auto withFile = [](SecretFileReader reader) {
        return DecodePolicy(key({text("Secret", "in-the-gpo"), text("SecretFile", R"(C:\Secure\mesh.key)")}), reader);
    };
    Policy p = withFile(files(R"(C:\Secure\mesh.key)", std::string("\xEF\xBB\xBF"
                                                                   "file-secret\r\n")));
    EXPECT_EQ(p.secret, "file-secret");  // without the BOM and the line end an editor adds
    EXPECT_EQ(p.secretFile, R"(C:\Secure\mesh.key)");
    ASSERT_EQ(p.problems.size(), 1u);
    EXPECT_EQ(p.problems[0], "组织策略同时设了 Secret 和 SecretFile, 按 SecretFile");

    p = withFile(files(R"(C:\Secure\mesh.key)",
                       Fail("C:\\Secure\\mesh.key: not for administrators only: S-1-5-32-545 may change it")));
    EXPECT_EQ(p.secret, "");  // managed, and empty: the policy's secret is not silently the user's
    ASSERT_GE(p.problems.size(), 1u);
    EXPECT_EQ(p.problems[0],
              "组织策略的密钥文件不可用, 未采用: C:\\Secure\\mesh.key: not for administrators only: "
              "S-1-5-32-545 may change it");
    EXPECT_EQ(ManagedFields(p), std::vector<std::string>{"secret"});
}

const ipc::Config kStored{"stored.example", 11010, "stored-net", "stored-secret", "", "udp"};

TEST(PolicyConfig, EffectiveToStoreAndLocks) {
    Policy p;
    p.controller = "mesh.corp.example";
    p.secret = "gpo-secret";
    p.protocol = " TCP ";
    const ipc::Config eff = Effective(kStored, p);
    EXPECT_EQ(eff, (ipc::Config{"mesh.corp.example", 11010, "stored-net", "gpo-secret", "", "tcp"}));

    // A request that leaves the policy's fields as the policy has them stores the file's own
    // values there: the policy's secret never reaches config.json.
    ipc::Config given = eff;
    given.Network = "typed-net";
    EXPECT_EQ(ToStore(given, kStored, p),
              (ipc::Config{"stored.example", 11010, "typed-net", "stored-secret", "", "udp"}));
    // One that changes them (users may) stores its own, for when the policy is lifted.
    given.Controller = "mine.example";
    EXPECT_EQ(ToStore(given, kStored, p).Controller, "mine.example");
    EXPECT_EQ(Effective(ToStore(given, kStored, p), p).Controller, "mesh.corp.example");

    EXPECT_FALSE(LockedChange(given, eff, p));  // users may change settings
    p.allowUserSettings = false;
    EXPECT_EQ(LockedChange(given, eff, p), "controller");
    const struct {
        const char* what;
        std::function<void(ipc::Config&)> change;
        std::optional<std::string> locked;
    } table[] = {
        {"nothing", [](ipc::Config&) {}, std::nullopt},
        {"blanks around the controller", [](ipc::Config& c) { c.Controller = " mesh.corp.example "; }, std::nullopt},
        {"the protocol's letter case", [](ipc::Config& c) { c.Protocol = "TCP"; }, std::nullopt},
        {"a field the policy leaves alone", [](ipc::Config& c) { c.Network = "other"; }, std::nullopt},
        {"the secret", [](ipc::Config& c) { c.Secret = "guess"; }, "secret"},
        {"the protocol", [](ipc::Config& c) { c.Protocol = "kcp"; }, "protocol"},
    };
    for (const auto& row : table) {
        ipc::Config c = eff;
        row.change(c);
        EXPECT_EQ(LockedChange(c, eff, p), row.locked) << row.what;
    }
}

// The pipe's methods with a policy in force.
class PolicyApiTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    Logger coreLog{dir.file("core.log"), kLogMaxSize, kLogKeep};
    Logger svcLog{dir.file("svc.log"), kLogMaxSize, kLogKeep};
    FakeCore core;
    FakePeers peers;
    MemoryStore store;
    StateHolder state{ipc::kStateDisconnected};
    PolicyState policy;
    const std::string token = std::string(48, 'a');
    ServiceApi api{core, peers, coreLog, svcLog, store, token, "0.5.10", state, &policy};
    Server server{api, svcLog, "unused"};

    Json call(const std::string& method, const std::string& tok = "", const std::string& params = "") {
        ipc::Request r{9, method, tok, params};
        return *ParseJson(server.answerLine(ipc::Encode(r)));
    }
    static std::string err(const Json& j) { return j.value("error", "") + " " + j.value("message", ""); }
    void set(std::function<void(Policy&)> f) {
        Policy p;
        f(p);
        policy.Set(std::move(p));
    }
};

TEST_F(PolicyApiTest, GetConfigShowsThePolicysValuesAndWhatItManages) {
    store.cfg = kStored;
    // The six settings as before, then the additions.
    EXPECT_EQ(server.answerLine(ipc::Encode(ipc::Request{9, "getConfig", "", ""})),
              R"({"id":9,"ok":true,"result":{"controller":"stored.example","port":11010,"network":"stored-net",)"
              R"("secret":"****","vip":"","protocol":"udp","managed":[],"managedBy":"","alwaysOn":false}})"
              "\n");
    Json r;
    set([](Policy& p) {
        p.controller = "mesh.corp.example";
        p.secret = "gpo-secret";
        p.managedBy = "Contoso IT";
        p.alwaysOn = true;
    });
    r = call("getConfig")["result"];
    EXPECT_EQ(r["controller"], "mesh.corp.example");
    EXPECT_EQ(r["secret"], "****");
    EXPECT_EQ(r["managed"], Json::parse(R"(["controller","secret"])"));
    EXPECT_EQ(r["managedBy"], "Contoso IT");
    EXPECT_EQ(r["alwaysOn"], true);
    // An earlier window reads the six settings as before.
    ipc::Config old;
    ASSERT_TRUE(ipc::Decode(r, old));
    EXPECT_EQ(old.Controller, "mesh.corp.example");
}

TEST_F(PolicyApiTest, ThePolicySecretCountsAsStoredAndNeverReachesTheFile) {
    store.cfg = ipc::Config{"stored.example", 11010, "stored-net", "", "", "udp"};
    set([](Policy& p) { p.secret = "gpo-secret"; });
    // The window sends back the mask it was shown: the policy's secret is meant, the file keeps none.
    Json c = call("getConfig")["result"];
    c["network"] = "renamed";
    ASSERT_TRUE(call("setConfig", token, DumpJson(c))["ok"]) << call("setConfig", token, DumpJson(c)).dump();
    EXPECT_EQ(store.cfg.Secret, "");
    EXPECT_EQ(store.cfg.Network, "renamed");
    ASSERT_TRUE(call("connect", token, DumpJson(c))["ok"]);
    ASSERT_EQ(core.starts.size(), 1u);
    EXPECT_EQ(core.starts.back().Secret, "gpo-secret");
    EXPECT_EQ(store.cfg.Secret, "");
    EXPECT_EQ(testing::ReadFile(dir.file("svc.log")).find("gpo-secret"), std::string::npos);
}

TEST_F(PolicyApiTest, LockedFieldsAreRefusedToEveryoneAndNothingIsStored) {
    store.cfg = kStored;
    set([](Policy& p) {
        p.controller = "mesh.corp.example";
        p.port = 7000;
        p.allowUserSettings = false;
    });
    Json cfg = call("getConfig")["result"];
    // The form as shown, another network: the policy's fields are untouched, so it is taken.
    cfg["network"] = "typed-net";
    ASSERT_TRUE(call("setConfig", token, DumpJson(cfg))["ok"]);
    EXPECT_EQ(store.cfg.Controller, "stored.example");
    EXPECT_EQ(store.cfg.Network, "typed-net");
    const int saves = store.saves;
    for (const char* method : {"setConfig", "connect"}) {
        for (const auto& [field, value] : {std::pair<const char*, Json>{"controller", "other.example"},
                                           std::pair<const char*, Json>{"port", 7001}}) {
            Json changed = cfg;
            changed[field] = value;
            EXPECT_EQ(err(call(method, token, DumpJson(changed))), "EPERM 该设置由组织策略管理") << method << field;
        }
    }
    EXPECT_EQ(store.saves, saves);
    EXPECT_TRUE(core.starts.empty());
    // Without the token the answer is the token's, as for any privileged method.
    EXPECT_EQ(err(call("setConfig", "", DumpJson(cfg))), "EPERM 需要管理员权限");
}

TEST_F(PolicyApiTest, AlwaysOnRefusesDisconnectWithTheTokenToo) {
    set([](Policy& p) { p.alwaysOn = true; });
    EXPECT_EQ(err(call("disconnect", token)), "EPERM 该设置由组织策略管理");
    EXPECT_EQ(err(call("disconnect")), "EPERM 需要管理员权限");
    EXPECT_EQ(core.stops, 0);
    policy.Set(Policy{});
    EXPECT_TRUE(call("disconnect", token)["ok"]);
    EXPECT_EQ(core.stops, 1);
}

TEST_F(PolicyApiTest, TheEffectiveConfigurationIsValidated) {
    store.cfg = kStored;
    set([](Policy& p) { p.port = 70000; });
    Json cfg = call("getConfig")["result"];
    EXPECT_EQ(err(call("setConfig", token, DumpJson(cfg))), "EBADREQ 端口不合法");
    EXPECT_EQ(err(call("connect", token)), "EBADREQ 端口不合法");
    EXPECT_EQ(call("status")["result"]["net"]["tunnel"], "udp");
    set([](Policy& p) { p.protocol = "WSS"; });
    EXPECT_EQ(call("status")["result"]["net"]["tunnel"], "wss");
}

// A window asks getConfig again only when the status says the policy changed.
TEST_F(PolicyApiTest, TheStatusCarriesAStampThatMovesWithThePolicy) {
    store.cfg = kStored;
    EXPECT_FALSE(call("status")["result"].contains("policyStamp"));  // never a policy: as before
    set([](Policy& p) { p.managedBy = "Contoso IT"; });
    EXPECT_EQ(call("status")["result"]["policyStamp"], 1);
    set([](Policy& p) { p.managedBy = "Contoso IT"; });  // read again, the same
    EXPECT_EQ(call("status")["result"]["policyStamp"], 1);
    set([](Policy& p) { p.alwaysOn = true; });
    EXPECT_EQ(call("status")["result"]["policyStamp"], 2);
    policy.Set(Policy{});  // withdrawn: a change too
    EXPECT_EQ(call("status")["result"]["policyStamp"], 3);
}

// A key watch the test drives: each change() wakes one wait.
class ScriptedWatch final : public platform::KeyWatch {
public:
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        int changes = 0;
        int arms = 0;
        bool stopped = false;
    };
    explicit ScriptedWatch(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    Result<void> arm() override {
        std::lock_guard lock(s_->mu);
        ++s_->arms;
        return {};
    }
    Outcome wait(std::chrono::milliseconds limit) override {
        std::unique_lock lock(s_->mu);
        s_->cv.wait_for(lock, limit, [&] { return s_->stopped || s_->changes > 0; });
        if (s_->stopped) return Outcome::Stopped;
        if (s_->changes == 0) return Outcome::Quiet;
        --s_->changes;
        return Outcome::Changed;
    }
    void stop() override {
        std::lock_guard lock(s_->mu);
        s_->stopped = true;
        s_->cv.notify_all();
    }

private:
    std::shared_ptr<Shared> s_;
};

TEST(PolicyWatcherTest, ABurstOfChangesIsReadOnceAfterItSettlesAndStopEndsTheThread) {
    auto shared = std::make_shared<ScriptedWatch::Shared>();
    std::mutex mu;
    std::condition_variable cv;
    std::vector<bool> applied;
    int reads = 0;
    PolicyWatcher w(
        std::make_unique<ScriptedWatch>(shared),
        [&] {
            std::lock_guard lock(mu);
            ++reads;
            return Policy{};
        },
        [&](Policy, bool afterChange) {
            std::lock_guard lock(mu);
            applied.push_back(afterChange);
            cv.notify_all();
        },
        {}, std::chrono::milliseconds(50));
    w.Start();
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return applied.size() == 1; }));
        EXPECT_FALSE(applied[0]);  // the read that catches a change made during start
    }
    {
        std::lock_guard lock(shared->mu);
        shared->changes = 3;  // values written one by one
        shared->cv.notify_all();
    }
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return applied.size() == 2; }));
        EXPECT_TRUE(applied[1]);
        EXPECT_EQ(reads, 2);
    }
    w.Stop();
    EXPECT_EQ(applied.size(), 2u);
    std::lock_guard lock(shared->mu);
    EXPECT_GE(shared->arms, 4);  // armed again before every read
}

TEST(ApplyPolicyTest, ARunningCoreRestartsOnceWhenWhatItRunsWithChanged) {
    testing::TempDir dir;
    Logger svcLog{dir.file("svc.log"), kLogMaxSize, kLogKeep};
    FakeCore core;
    MemoryStore store;
    store.cfg = kStored;
    StateHolder state{ipc::kStateDisconnected};
    PolicyState policy;
    const PolicyTargets to{policy, store, core, state, svcLog};
    Policy p;
    p.managedBy = "Contoso IT";
    // Not connected, and the policy does not ask for it: nothing starts.
    ApplyPolicy(p, to);
    EXPECT_TRUE(core.starts.empty());
    ASSERT_TRUE(core.Start(Effective(store.cfg, p)));
    p.controller = "mesh.corp.example";
    ApplyPolicy(p, to);
    ApplyPolicy(p, to);  // read again, the same: no second restart
    ASSERT_EQ(core.starts.size(), 2u);
    EXPECT_EQ(core.starts.back().Controller, "mesh.corp.example");
    EXPECT_EQ(state.Get().first, ipc::kStateConnecting);
    // A policy change that leaves the configuration as it is (a new name) restarts nothing.
    p.managedBy = "Fabrikam IT";
    ApplyPolicy(p, to);
    EXPECT_EQ(core.starts.size(), 2u);
    // Always on: a stopped core starts.
    core.Stop();
    p.alwaysOn = true;
    ApplyPolicy(p, to);
    EXPECT_EQ(core.starts.size(), 3u);
    svcLog.Flush();
    const std::string log = testing::ReadFile(dir.file("svc.log"));
    EXPECT_NE(log.find("组织策略改变了连接设置, 按新配置重启内核(主控=mesh.corp.example 网络=stored-net 协议=udp)"),
              std::string::npos);
    EXPECT_NE(log.find("组织策略已重读, 无变化"), std::string::npos);
    EXPECT_NE(log.find("组织策略要求始终连接, 启动内核"), std::string::npos);
    EXPECT_EQ(log.find("stored-secret"), std::string::npos);
}

}  // namespace
}  // namespace brivel::svc
