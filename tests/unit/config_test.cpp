// config.json: defaults, tolerant names, strict types, exact written bytes, validation.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/temp_dir.h"
#include "svc/config.h"
#include "svc/paths.h"

namespace brivel::svc {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

class ConfigFile : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv env{"BRIVEL_DATA_ROOT", dir.file("Brivel")};
};

TEST_F(ConfigFile, MissingFileGivesDefaultsWithoutError) {
    LoadedConfig l = LoadConfig();
    EXPECT_FALSE(l.error);
    EXPECT_EQ(l.config, DefaultConfig());
    EXPECT_EQ(l.config.Port, 11010);
    EXPECT_EQ(l.config.Protocol, "kcp");
}

struct LoadCase {
    const char* content;
    bool error;
    const char* controller;
    int64_t port;
    const char* protocol;
};

class LoadTable : public ConfigFile, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTable, Loads) {
    const LoadCase& c = GetParam();
    ASSERT_TRUE(EnsureDirs());
    WriteFile(ConfigPath(), c.content);
    LoadedConfig l = LoadConfig();
    EXPECT_EQ(l.error.has_value(), c.error) << c.content;
    EXPECT_EQ(l.config.Controller, c.controller);
    EXPECT_EQ(l.config.Port, c.port);
    EXPECT_EQ(l.config.Protocol, c.protocol);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTable,
    ::testing::Values(
        LoadCase{R"({"Controller":"a","PORT":7})", false, "a", 7, "kcp"},
        LoadCase{R"({"controller":null,"port":null,"protocol":null})", false, "", 11010, "kcp"},
        LoadCase{R"({"controller":"a","port":"11010"})", true, "", 11010, "kcp"},  // port in quotes
        LoadCase{"not json", true, "", 11010, "kcp"}, LoadCase{"", true, "", 11010, "kcp"},
        LoadCase{R"({"controller":"a","port":11)", true, "", 11010, "kcp"},  // truncated
        LoadCase{R"([1])", true, "", 11010, "kcp"}, LoadCase{R"({"protocol":"  UDP "})", false, "", 11010, "udp"},
        LoadCase{R"({"protocol":"ipx"})", false, "", 11010, "kcp"}, LoadCase{R"({"port":0})", false, "", 11010, "kcp"},
        LoadCase{R"({"port":-5})", false, "", -5, "kcp"},
        LoadCase{R"({"controller":" keep blanks ","x":{"y":[1]}})", false, " keep blanks ", 11010, "kcp"}));

TEST_F(ConfigFile, SavesTheExactFormat) {
    ipc::Config c;
    c.Controller = "a<b>&c";
    c.Port = 0;
    c.Network = "net\xe2\x80\xa8";
    c.Secret = std::string("s\xffz", 3);
    c.VIP = "";
    c.Protocol = "";
    ASSERT_TRUE(SaveConfig(c));
    EXPECT_EQ(ReadFile(ConfigPath()),
              "{\n"
              "  \"controller\": \"a\\u003cb\\u003e\\u0026c\",\n"
              "  \"port\": 11010,\n"
              "  \"network\": \"net\\u2028\",\n"
              "  \"secret\": \"s\\ufffdz\",\n"
              "  \"vip\": \"\",\n"
              "  \"protocol\": \"kcp\"\n"
              "}");
    LoadedConfig back = LoadConfig();
    EXPECT_FALSE(back.error);
    EXPECT_EQ(back.config.Controller, "a<b>&c");
    EXPECT_FALSE(testing::FileExists(ConfigPath() + ".tmp"));
}

TEST_F(ConfigFile, SaveNeverWritesThroughAPlantedTemporaryFile) {
    ASSERT_TRUE(EnsureDirs());
    const std::string elsewhere = dir.file("victim.txt");
    WriteFile(elsewhere, "untouched");
#ifndef _WIN32
    ASSERT_EQ(::symlink(elsewhere.c_str(), (ConfigPath() + ".tmp").c_str()), 0);
#endif
    ipc::Config c = DefaultConfig();
    c.Controller = "x";
    ASSERT_TRUE(SaveConfig(c));
    EXPECT_EQ(ReadFile(elsewhere), "untouched");
    EXPECT_EQ(LoadConfig().config.Controller, "x");
}

// A file renamed over config.json may keep the old one's creation time, and a save within one tick
// of the write time after another of the same size leaves the file looking the same: the store
// must still serve what was saved last, never the first save's values.
TEST_F(ConfigFile, StoreServesTheLastSaveEvenWhenTheFileLooksTheSame) {
    const platform::FileInfo looks{false, 180, 133000000000000000, 42};
    int stats = 0;
    auto store = NewFileConfigStore([&](const std::string&) -> Result<platform::FileInfo> {
        ++stats;
        return looks;
    });
    ASSERT_TRUE(store->Save(ipc::Config{"203.0.113.5", 11010, "alpha", "secret-a", "", "KCP"}));
    EXPECT_EQ(store->Load().config.Network, "alpha");
    ASSERT_TRUE(store->Save(ipc::Config{"203.0.113.5", 0, "bravo", "secret-b", "", "UDP"}));
    const LoadedConfig after = store->Load();
    EXPECT_EQ(after.config.Network, "bravo");
    EXPECT_EQ(after.config.Secret, "secret-b");
    EXPECT_EQ(after.config.Protocol, "udp");  // as the file holds it, normalised
    EXPECT_EQ(after.config.Port, 11010);
    EXPECT_FALSE(after.error);
    EXPECT_GT(stats, 0);
    // A fresh store reads the file itself and agrees.
    EXPECT_EQ(NewFileConfigStore()->Load().config.Network, "bravo");
}

// The status poll asks only for the protocol: it follows every save at once, and looks at the file
// itself (a stat) at most once a second, while Load looks every time.
TEST_F(ConfigFile, TheProtocolForStatusFollowsSavesAndLooksAtTheFileOnceASecond) {
    int stats = 0;
    auto store = NewFileConfigStore([&](const std::string& path) {
        ++stats;
        return platform::Stat(path);
    });
    ASSERT_TRUE(store->Save(ipc::Config{"203.0.113.5", 11010, "alpha", "secret-a", "", "quic"}));
    stats = 0;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(store->Protocol(), "quic");
    EXPECT_LE(stats, 1);  // only if the machine took over a second for the loop
    ASSERT_TRUE(store->Save(ipc::Config{"203.0.113.5", 11010, "alpha", "secret-a", "", "tcp"}));
    EXPECT_EQ(store->Protocol(), "tcp");
    stats = 0;
    (void)store->Load();  // only the reads are counted here
    (void)store->Load();
    EXPECT_EQ(stats, 2);
}

TEST(Protocol, Normalize) {
    EXPECT_EQ(NormalizeProtocol(" QUIC "), "quic");
    EXPECT_EQ(NormalizeProtocol("Tcp"), "tcp");
    EXPECT_EQ(NormalizeProtocol("wss"), "wss");
    EXPECT_EQ(NormalizeProtocol("udp"), "udp");
    EXPECT_EQ(NormalizeProtocol(""), "kcp");
    EXPECT_EQ(NormalizeProtocol("ipx"), "kcp");
}

TEST(Validate, OrderAndMessages) {
    ipc::Config c;
    EXPECT_EQ(Validate(c).error().message, "主控地址不能为空");
    c.Controller = "1.2.3.4";
    EXPECT_EQ(Validate(c).error().message, "网络名不能为空");
    c.Network = "n";
    c.Secret = "   ";
    EXPECT_EQ(Validate(c).error().message, "密钥不能为空");
    c.Secret = "s";
    c.Port = 0;
    EXPECT_EQ(Validate(c).error().message, "端口不合法");
    c.Port = 65536;
    EXPECT_EQ(Validate(c).error().message, "端口不合法");
    c.Port = 65535;
    EXPECT_TRUE(Validate(c));
    c.VIP = "10.126.0";
    EXPECT_EQ(Validate(c).error().message, "虚拟 IP 格式不对(例 10.126.0.4,留空则自动分配)");
    c.VIP = " 10.126.0.4 ";
    EXPECT_TRUE(Validate(c));
    c.VIP = "";
    EXPECT_TRUE(Validate(c));
}

// After those checks: nothing that would reach the core's command line as an option or with a
// control character in it.
TEST(Validate, NoOptionsOrControlCharactersForTheCore) {
    const ipc::Config good{"203.0.113.5", 11010, "office", "s3cret", "10.126.0.4", "kcp"};
    ASSERT_TRUE(Validate(good));
    struct Case {
        std::string ipc::Config::*field;
        std::string value;
        const char* message;
    } cases[] = {
        {&ipc::Config::Controller, "-p", "主控地址不能以 - 开头"},
        {&ipc::Config::Controller, " --dhcp", "主控地址不能以 - 开头"},
        {&ipc::Config::Controller, "203.0.113.5\x1b[2J", "主控地址含有控制字符"},
        {&ipc::Config::Network, "--network-secret", "网络名不能以 - 开头"},
        {&ipc::Config::Network, "office\nfake", "网络名含有控制字符"},
        {&ipc::Config::Network, "office\x7f", "网络名含有控制字符"},
        {&ipc::Config::Secret, "-x", "密钥不能以 - 开头"},
        {&ipc::Config::Secret, "s3\tcret", "密钥含有控制字符"},
        // The address test comes first and lets only digits and dots through.
        {&ipc::Config::VIP, "-1.2.3.4", "虚拟 IP 格式不对(例 10.126.0.4,留空则自动分配)"},
    };
    for (const auto& c : cases) {
        ipc::Config cfg = good;
        cfg.*c.field = c.value;
        auto v = Validate(cfg);
        ASSERT_FALSE(v) << c.value;
        EXPECT_EQ(v.error().message, c.message) << c.value;
    }
    // The earlier checks keep their order: an empty controller is still reported as empty.
    ipc::Config empty = good;
    empty.Controller = "";
    empty.Secret = "-x";
    EXPECT_EQ(Validate(empty).error().message, "主控地址不能为空");
    // Blanks around a controller are trimmed before it reaches the core; inside a name a dash is fine.
    ipc::Config fine = good;
    fine.Controller = " 203.0.113.5\t";
    fine.Network = "office-2";
    fine.Secret = "a-b";
    EXPECT_TRUE(Validate(fine));
}

// After those: a controller the core's URL can carry, and no network name or secret longer than
// anyone types. Each refusal names what is wrong.
TEST(Validate, ControllerFormAndLengths) {
    const ipc::Config good{"203.0.113.5", 11010, "office", "s3cret", "", "kcp"};
    const std::string label63(63, 'a');
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');  // 253
    ASSERT_EQ(name253.size(), 253u);
    const char* kForm = "主控地址格式不对(例 mesh.example.com 或 203.0.113.5)";
    const char* kV4 = "主控地址的 IPv4 格式不对(例 203.0.113.5)";
    const char* kV6 = "主控地址的 IPv6 格式不对(例 [fd00::1])";
    const char* kBare = "IPv6 主控地址要加方括号(例 [fd00::1])";
    struct Case {
        std::string ipc::Config::*field;
        std::string value;
        const char* message;  // nullptr: accepted
    } cases[] = {
        // Accepted: names (at their limits), both address forms, blanks around (trimmed for the core).
        {&ipc::Config::Controller, "mesh.example.com", nullptr},
        {&ipc::Config::Controller, "localhost", nullptr},
        {&ipc::Config::Controller, "Node-7.Example.COM", nullptr},
        {&ipc::Config::Controller, "xn--fiqs8s.example", nullptr},
        {&ipc::Config::Controller, "1st.example", nullptr},
        {&ipc::Config::Controller, label63 + ".example", nullptr},
        {&ipc::Config::Controller, name253, nullptr},
        {&ipc::Config::Controller, " 10.0.0.1\t", nullptr},
        {&ipc::Config::Controller, "[fd00::1]", nullptr},
        {&ipc::Config::Controller, "[FD00:0:0:0:0:0:0:1]", nullptr},
        {&ipc::Config::Controller, "[::ffff:203.0.113.5]", nullptr},
        {&ipc::Config::Network, std::string(256, 'n'), nullptr},
        {&ipc::Config::Network, "我的办公室", nullptr},
        {&ipc::Config::Secret, std::string(256, 's'), nullptr},
        {&ipc::Config::Secret, "pa*ss ****", nullptr},
        // Not a host name.
        {&ipc::Config::Controller, "a b", kForm},
        {&ipc::Config::Controller, "mesh_1.example", kForm},
        {&ipc::Config::Controller, "主控.example", kForm},
        {&ipc::Config::Controller, "mesh..example", kForm},
        {&ipc::Config::Controller, ".example", kForm},
        {&ipc::Config::Controller, "mesh.example.", kForm},
        {&ipc::Config::Controller, "mesh-.example", kForm},
        {&ipc::Config::Controller, "mesh.-example", kForm},
        {&ipc::Config::Controller, "mesh.123", kForm},
        {&ipc::Config::Controller, "mesh.example:7000", kForm},
        {&ipc::Config::Controller, "tcp://mesh.example", kForm},
        {&ipc::Config::Controller, "mesh.example/path", kForm},
        {&ipc::Config::Controller, label63 + "a.example", "主控地址每段最多 63 个字符"},
        {&ipc::Config::Controller, name253 + "c", "主控地址太长(最多 253 个字符)"},
        // Digits and dots only: an IPv4 address or a typo of one.
        {&ipc::Config::Controller, "10.126.0.256", kV4},
        {&ipc::Config::Controller, "10.126.0", kV4},
        {&ipc::Config::Controller, "1234", kV4},
        // IPv6 only in brackets, and then a real one.
        {&ipc::Config::Controller, "fd00::1", kBare},
        {&ipc::Config::Controller, "[fd00::1]:7000", kV6},
        {&ipc::Config::Controller, "[fd00::g]", kV6},
        {&ipc::Config::Controller, "[]", kV6},
        {&ipc::Config::Controller, "[fe80::1%eth0]", kV6},
        {&ipc::Config::Controller, "[mesh.example]", kV6},
        // Longer than anyone types.
        {&ipc::Config::Network, std::string(257, 'n'), "网络名太长(最多 256 字节)"},
        {&ipc::Config::Network, std::string(499, 'n'), "网络名太长(最多 256 字节)"},
        {&ipc::Config::Network, "办" + std::string(254, 'n'), "网络名太长(最多 256 字节)"},  // 257 bytes
        {&ipc::Config::Secret, std::string(257, 's'), "密钥太长(最多 256 字节)"},
    };
    for (const auto& c : cases) {
        ipc::Config cfg = good;
        cfg.*c.field = c.value;
        auto v = Validate(cfg);
        if (!c.message) {
            EXPECT_TRUE(v) << c.value << " → " << v.error().message;
            continue;
        }
        ASSERT_FALSE(v) << c.value;
        EXPECT_EQ(v.error().message, c.message) << c.value;
    }
    // The older checks come first and keep their messages.
    ipc::Config both = good;
    both.Controller = "-a b";
    both.Network = std::string(300, 'n');
    EXPECT_EQ(Validate(both).error().message, "主控地址不能以 - 开头");
    both.Controller = "a b";
    both.Port = 0;
    EXPECT_EQ(Validate(both).error().message, "端口不合法");
}

TEST(Validate, IsIPv6) {
    for (const char* good : {"::", "::1", "fd00::1", "1:2:3:4:5:6:7:8", "1::8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8",
                             "ABCD:ef01::", "::ffff:1.2.3.4", "1:2:3:4:5:6:1.2.3.4", "64:ff9b::203.0.113.5"})
        EXPECT_TRUE(isIPv6(good)) << good;
    for (const char* bad : {"", ":", ":::", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1::2::3", "1:::2", ":1::2",
                            "1::2:", "12345::", "g::", "1:2:3:4:5:6:7::8", "::1.2.3", "1.2.3.4::", "::1.2.3.4:5",
                            "1:2:3:4:5:6:7:1.2.3.4", "fe80::1%eth0", " ::1", "[::1]"})
        EXPECT_FALSE(isIPv6(bad)) << bad;
}

TEST(Validate, IsIPv4) {
    for (const char* good : {"10.126.0.4", "010.001.0.4", "0.0.0.0", "255.255.255.255"}) EXPECT_TRUE(isIPv4(good));
    for (const char* bad : {"10.126.0", "10.126.0.4.1", "10.126.0.256", "10.126.0.0004", "10.126.0.x", "+1.2.3.4",
                            "1..2.3", "", "1.2.3.4 ", "\xd9\xa1.2.3.4"})
        EXPECT_FALSE(isIPv4(bad)) << bad;
}

}  // namespace
}  // namespace brivel::svc
