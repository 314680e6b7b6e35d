// Configuration, token and the privileged methods through the real service; protected files.
#include <gtest/gtest.h>

#include <algorithm>

#include <set>

#include <windows.h>

#include <random>

#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "support/harness.h"
#include "support/service_fixture.h"
#include "support/wait.h"
#include "svc/config.h"
#include "svc/token.h"

namespace brivel::testing {
namespace {

class ConfigTest : public RealServiceTest {};

TEST_F(ConfigTest, SetConfigGetConfigAndTheFileOnDisk) {
    start();
    const std::string params =
        R"({"controller":"ctl-1.example","port":11010,"network":"net<1>&","secret":"abcdefgh","vip":"","protocol":" UDP "})";
    EXPECT_EQ(svc->call("setConfig", "", params)["error"], "EPERM");
    EXPECT_EQ(svc->call("setConfig", std::string(48, '0'), params)["message"], "需要管理员权限");
    EXPECT_FALSE(FileExists(inst.file("config.json")));

    // Without a secret nothing is validated, and the store writes 11010 for port 0.
    ASSERT_TRUE(svc->call("setConfig", token, R"({"controller":"x","port":0})")["ok"]);
    EXPECT_NE(Slurp(inst.file("config.json")).find("\"port\": 11010,"), std::string::npos);
    EXPECT_EQ(svc->call("setConfig", token, R"({"controller":"x","network":"n","secret":"s","port":0})")["message"],
              "端口不合法");

    Json r = svc->call("setConfig", token, params);
    ASSERT_TRUE(r["result"]["saved"]) << r.dump();
    EXPECT_EQ(
        Slurp(inst.file("config.json")),
        "{\n  \"controller\": \"ctl-1.example\",\n  \"port\": 11010,\n  \"network\": \"net\\u003c1\\u003e\\u0026\",\n"
        "  \"secret\": \"abcdefgh\",\n  \"vip\": \"\",\n  \"protocol\": \"udp\"\n}");
    Json cfg = svc->call("getConfig")["result"];
    EXPECT_EQ(cfg["secret"], "****");
    EXPECT_EQ(cfg["network"], "net<1>&");

    // Sending back the masked secret keeps the stored one.
    cfg["network"] = "renamed";
    ASSERT_TRUE(svc->call("setConfig", token, DumpJson(cfg))["ok"]);
    EXPECT_NE(Slurp(inst.file("config.json")).find("\"secret\": \"abcdefgh\""), std::string::npos);
    EXPECT_NE(Slurp(inst.file("config.json")).find("\"network\": \"renamed\""), std::string::npos);
    EXPECT_NE(Slurp(logPath("svc.log")).find("配置已更新(主控=ctl-1.example 网络=net<1>& 协议= UDP  vip=\"\")"),
              std::string::npos);
}

// A configuration file with a second name (which the data folder never vouches for) that another
// program holds without delete sharing can be neither moved aside nor used: the service starts
// without it, says so in its log, and works with the defaults and a fresh token.
TEST_F(ConfigTest, AHeldEntryThatCannotBeMovedAsideIsLeftOutAndTheServiceStarts) {
    ASSERT_TRUE(platform::CreateDirectories(inst.dataDir()));
    const std::string config = inst.file("config.json");
    WriteFile(config, R"({"controller":"203.0.113.66","port":11010,"network":"n","secret":"planted"})");
    ASSERT_TRUE(CreateHardLinkW(win32::Widen(inst.file("second-name")).c_str(), win32::Widen(config).c_str(), nullptr));
    HANDLE holder = CreateFileW(win32::Widen(config).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    start();
    const std::string log = Slurp(inst.file("logs\\svc.log"));
    EXPECT_NE(log.find("数据目录中的 " + config + " 不可信(有多个硬链接), 也无法移开("), std::string::npos) << log;
    EXPECT_NE(log.find("未配置密钥, 待客户端下发配置"), std::string::npos) << log;
    Json cfg = svc->call("getConfig")["result"];
    EXPECT_EQ(cfg["controller"], "");
    EXPECT_EQ(cfg["secret"], "");
    EXPECT_EQ(svc->call("status")["result"]["state"], "disconnected");
    CloseHandle(holder);
}

// One field of the tests' usual configuration changed (a number for the port).
std::string connectWith(const std::string& key, const std::string& value) {
    Json j = *ParseJson(kConnectParams);
    if (key == "port") {
        j[key] = std::stoll(value);
    } else {
        j[key] = value;
    }
    return DumpJson(j);
}

const std::string kLabel63(63, 'a');
const std::string kName253 = kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + std::string(61, 'b');

// What the window or a script sends that the core could not start with is refused before it is
// written: config.json keeps its bytes (the last good configuration for the next boot) and the
// running core runs on.
TEST_F(ConfigTest, RefusedConfigurationsLeaveTheFileAndTheRunningCoreAlone) {
    start();
    ASSERT_TRUE(svc->call("connect", token, kConnectParams)["ok"]);
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["core"]["running"] == true; })) << status().dump();
    const int64_t pid = status()["core"]["pid"];
    const std::string before = Slurp(inst.file("config.json"));
    const struct {
        const char* key;
        std::string value;
        const char* message;
    } refused[] = {
        {"port", "99999", "端口不合法"},
        {"vip", "300.1.1.1", "虚拟 IP 格式不对(例 10.126.0.4,留空则自动分配)"},
        {"controller", "a b", "主控地址格式不对(例 mesh.example.com 或 203.0.113.5)"},
        {"controller", "10.126.0.256", "主控地址的 IPv4 格式不对(例 203.0.113.5)"},
        {"controller", "fd00::1", "IPv6 主控地址要加方括号(例 [fd00::1])"},
        {"controller", "[fd00::1", "主控地址的 IPv6 格式不对(例 [fd00::1])"},
        {"controller", kLabel63 + "a.example", "主控地址每段最多 63 个字符"},
        {"controller", kName253 + "b", "主控地址太长(最多 253 个字符)"},
        {"network", std::string(499, 'n'), "网络名太长(最多 256 字节)"},
        {"secret", std::string(257, 's'), "密钥太长(最多 256 字节)"},
    };
    for (const char* method : {"connect", "setConfig"}) {
        for (const auto& c : refused) {
            SCOPED_TRACE(std::string(method) + " " + c.key + "=" + c.value.substr(0, 40));
            Json r = svc->call(method, token, connectWith(c.key, c.value));
            EXPECT_EQ(r["ok"], false);
            EXPECT_EQ(r.value("error", ""), "EBADREQ");
            EXPECT_EQ(r.value("message", ""), c.message);
            EXPECT_EQ(Slurp(inst.file("config.json")), before);
            const Json s = status();
            EXPECT_EQ(s["core"]["running"], true);
            EXPECT_EQ(s["core"]["pid"], pid);
        }
    }
    // The refusal is the core supervisor's last error until the next good start.
    EXPECT_EQ(status()["lastError"], "密钥太长(最多 256 字节)");
    svc->kill();
    // The next boot starts what was stored last, not a refused configuration.
    start();
    ASSERT_TRUE(waitStatus([](const Json& s) { return s["core"]["running"] == true; })) << status().dump();
    EXPECT_NE(Slurp(logPath("svc.log")).find("按已存配置启动内核(主控=203.0.113.5 网络=load net 协议=udp)"),
              std::string::npos);
}

TEST_F(ConfigTest, EdgeCasesThatAreAcceptedAreStored) {
    const std::string argvFile = inst.root.file("argv.json");
    inst.setKnobs("STANDIN_CORE_ARGV_FILE=" + argvFile + "\n");
    start();
    const std::pair<const char*, std::string> accepted[] = {
        {"controller", kLabel63 + ".example"}, {"controller", kName253},          {"controller", "mesh-1.example.com"},
        {"network", std::string(256, 'n')},    {"secret", std::string(256, 's')}, {"port", "65535"},
    };
    for (const auto& [key, value] : accepted) {
        SCOPED_TRACE(std::string(key) + "=" + value.substr(0, 40));
        Json r = svc->call("setConfig", token, connectWith(key, value));
        ASSERT_EQ(r["ok"], true) << r.dump();
        const std::string stored = std::string(key) == "port" ? value : "\"" + value + "\"";
        EXPECT_NE(Slurp(inst.file("config.json")).find("\"" + std::string(key) + "\": " + stored), std::string::npos);
    }
    // A bracketed IPv6 literal reaches the core as the host of its URL.
    ASSERT_TRUE(svc->call("connect", token, connectWith("controller", "[fd00::1]"))["ok"]);
    ASSERT_TRUE(WaitForText(argvFile, "]"));
    EXPECT_NE(Slurp(argvFile).find(R"("-p","udp://[fd00::1]:11010")"), std::string::npos) << Slurp(argvFile);
}

// getConfig shows "****" for any stored secret; exactly that, sent back, keeps the stored secret,
// and every other text is the secret as typed.
TEST_F(ConfigTest, OnlyTheUnchangedMaskKeepsTheStoredSecret) {
    start();
    auto storedSecret = [&] { return svc::DecodeConfigFile(Slurp(inst.file("config.json")))->Secret; };
    for (const std::string secret : {"abc", "0123456789"}) {
        ASSERT_TRUE(svc->call("setConfig", token, connectWith("secret", secret))["ok"]);
        Json shown = svc->call("getConfig")["result"];
        ASSERT_EQ(shown["secret"], "****");
        ASSERT_TRUE(svc->call("setConfig", token, DumpJson(shown))["ok"]);
        EXPECT_EQ(storedSecret(), secret);
    }
    for (const std::string typed : {"pa*ss", "ab****", "****x"}) {
        ASSERT_TRUE(svc->call("setConfig", token, connectWith("secret", typed))["ok"]);
        EXPECT_EQ(storedSecret(), typed);
    }
}

// A configuration an earlier version stored still loads; the next start refuses it with its
// message, which the service log and the status show.
TEST_F(ConfigTest, AStoredOverlongConfigurationLoadsAndIsRefusedAtStart) {
    ASSERT_TRUE(platform::CreateDirectories(inst.dataDir()));
    const std::string network(300, 'n');
    WriteFile(inst.file("config.json"), R"({"controller":"203.0.113.5","port":11010,"network":")" + network +
                                            R"(","secret":"stored","vip":"","protocol":"udp"})");
    start();
    Json cfg = svc->call("getConfig")["result"];
    EXPECT_EQ(cfg["network"], network);
    EXPECT_EQ(cfg["secret"], "****");
    const Json s = status();
    EXPECT_EQ(s["state"], "error");
    EXPECT_EQ(s["core"]["running"], false);
    EXPECT_EQ(s["lastError"], "网络名太长(最多 256 字节)");
    EXPECT_NE(Slurp(logPath("svc.log")).find("按已存配置启动内核失败: 网络名太长(最多 256 字节)"), std::string::npos)
        << Slurp(logPath("svc.log"));
}

TEST_F(ConfigTest, LogsReturnsTheTailOfTheCoreLog) {
    ASSERT_TRUE(platform::CreateDirectories(inst.file("logs")));
    std::string lines;
    for (int i = 0; i < 2500; ++i) lines += "line " + std::to_string(i) + "\n";
    WriteFile(logPath("core.log"), lines);
    start();
    auto count = [&](const std::string& p) { return svc->call("logs", token, p)["result"]["lines"].size(); };
    EXPECT_EQ(count(R"({"lines":0})"), 200u);
    EXPECT_EQ(count(R"({"lines":5})"), 5u);
    EXPECT_EQ(count(R"({"lines":2001})"), 200u);
    EXPECT_EQ(svc->call("logs", token, R"({"lines":1})")["result"]["lines"][0], "line 2499");
    EXPECT_EQ(svc->call("logs", "", R"({"lines":1})")["error"], "EPERM");
}

TEST_F(ConfigTest, ARestartReusesTheToken) {
    start();
    const std::string first = token;
    svc->kill();
    start();
    EXPECT_EQ(token, first);
    EXPECT_EQ(token.size(), 48u);
    Json r = svc->call("setConfig", token, "null");
    EXPECT_EQ(r["ok"], true) << r.dump() << "\n" << svc->err();
}

// Wine keeps no security descriptors on files (what it reads back is a default), so what is shown
// is the descriptor each protected file and directory was created with.
TEST_F(ConfigTest, ProtectedDescriptorsAtCreation) {
    std::vector<std::pair<std::string, std::string>> seen;
    platform::SetSecurityObserver(
        [&](const std::string& path, const std::string& sddl) { seen.emplace_back(path, sddl); });
    ScopedEnv env("BRIVEL_DATA_ROOT", inst.dataDir());
    ASSERT_TRUE(svc::EnsureToken());
    ASSERT_TRUE(svc::SaveConfig(ipc::Config{"c", 1, "n", "s", "", "kcp"}));
    platform::SetSecurityObserver(nullptr);
    // Every descriptor each path was given (Wine reads back none of them, so each later pass over
    // the folders puts them again: the same descriptor each time, never another).
    auto sddlFor = [&](const std::string& path) {
        std::set<std::string> out;
        for (const auto& [p, d] : seen)
            if (p == path) out.insert(d);
        return out;
    };
    // Each is created owned by the Administrators group (this test runs as an elevated
    // administrator; the service names SYSTEM), whatever owner a policy would give the creating
    // account; a later pass puts the access list alone again.
    using Set = std::set<std::string>;
    const std::string folder = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    EXPECT_EQ(sddlFor(inst.dataDir()), (Set{"O:BA" + folder, folder}));
    EXPECT_EQ(sddlFor(inst.file("logs")), (Set{"O:BA" + folder, folder}));
    // Created with the read-only list (written through the creating handle), then the list is put in force.
    const std::string token = "D:P(A;;FR;;;SY)(A;;FR;;;BA)";
    EXPECT_EQ(sddlFor(inst.file("ipc.token")), (Set{"O:BA" + token, token}));
    EXPECT_EQ(sddlFor(inst.file("config.json.tmp")), Set{"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)"});
    // The first descriptor of each is its creation's.
    for (const std::string& path : {inst.dataDir(), inst.file("logs"), inst.file("ipc.token")}) {
        const auto first = std::find_if(seen.begin(), seen.end(), [&](const auto& e) { return e.first == path; });
        ASSERT_NE(first, seen.end()) << path;
        EXPECT_EQ(first->second.rfind("O:BAD:P(", 0), 0u) << path << ": " << first->second;
    }
}

// A writer killed at random moments of its saves never leaves config.json partial or unreadable.
TEST_F(ConfigTest, KilledWriterLeavesAWholeFile) {
    ScopedEnv env("BRIVEL_DATA_ROOT", inst.dataDir());
    ASSERT_TRUE(svc::SaveConfig(ipc::Config{"10.0.0.1", 11010, "alpha", "secret-a", "", "kcp"}));
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        platform::LaunchSpec plan;
        plan.exe = JoinPath({BinDir(), "config_writer.exe"});
        plan.env = inst.env();
        auto child = platform::SystemLauncher().launch(plan);
        ASSERT_TRUE(child);
        // Random moment: a spread of kill points through the write, flush and rename.
        Sleep(std::uniform_int_distribution<int>(0, 60)(rng));
        IgnoreError((*child)->terminate(1), "it may not have started writing yet");
        IgnoreError((*child)->wait(), "only its end matters");
        svc::LoadedConfig l = svc::LoadConfig();
        ASSERT_FALSE(l.error) << "round " << round << ": " << l.error->message;
        ASSERT_TRUE(l.config.Network == "alpha" || l.config.Network == "bravo") << l.config.Network;
        if (l.config.Network == "bravo") {
            ASSERT_EQ(l.config.Secret.size(), 4000u);
        }
    }
}

}  // namespace
}  // namespace brivel::testing
