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
    ::testing::Values(LoadCase{R"({"Controller":"a","PORT":7})", false, "a", 7, "kcp"},
                      LoadCase{R"({"controller":null,"port":null,"protocol":null})", false, "", 11010, "kcp"},
                      LoadCase{R"({"controller":"a","port":"11010"})", true, "", 11010, "kcp"},  // port in quotes
                      LoadCase{"not json", true, "", 11010, "kcp"},
                      LoadCase{"", true, "", 11010, "kcp"},
                      LoadCase{R"({"controller":"a","port":11)", true, "", 11010, "kcp"},  // truncated
                      LoadCase{R"([1])", true, "", 11010, "kcp"},
                      LoadCase{R"({"protocol":"  UDP "})", false, "", 11010, "udp"},
                      LoadCase{R"({"protocol":"ipx"})", false, "", 11010, "kcp"},
                      LoadCase{R"({"port":0})", false, "", 11010, "kcp"},
                      LoadCase{R"({"port":-5})", false, "", -5, "kcp"},
                      LoadCase{R"({"controller":" keep blanks ","x":{"y":[1]}})", false, " keep blanks ", 11010,
                               "kcp"}));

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

TEST(Validate, IsIPv4) {
    for (const char* good : {"10.126.0.4", "010.001.0.4", "0.0.0.0", "255.255.255.255"}) EXPECT_TRUE(isIPv4(good));
    for (const char* bad : {"10.126.0", "10.126.0.4.1", "10.126.0.256", "10.126.0.0004", "10.126.0.x", "+1.2.3.4",
                            "1..2.3", "", "1.2.3.4 ", "\xd9\xa1.2.3.4"})
        EXPECT_FALSE(isIPv4(bad)) << bad;
}

}  // namespace
}  // namespace brivel::svc
