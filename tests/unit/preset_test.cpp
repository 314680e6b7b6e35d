// The configuration a setup program hands over: what it replaces, what it refuses, and the
// service program's step that reads, removes and saves it.
#include "svc/preset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ipc/contract.h"
#include "platform/fs.h"
#include "platform/locations.h"
#include "support/temp_dir.h"
#include "svc/config.h"
#include "svc/paths.h"

namespace brivel::svc {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

ipc::Config stored() {
    ipc::Config c = DefaultConfig();
    c.Controller = "198.51.100.1";
    c.Network = "home";
    c.Secret = "old-secret";
    c.Protocol = "udp";
    return c;
}

TEST(Preset, GivenSettingsReplaceTheStoredOnes) {
    auto cfg = ConfigFromPreset(R"({"controller":"203.0.113.5","port":"11020","network":"office","secret":"s3",)"
                                R"("vip":"10.126.0.4","protocol":" QUIC "})",
                                stored());
    ASSERT_TRUE(cfg) << cfg.error().message;
    EXPECT_EQ(cfg->Controller, "203.0.113.5");
    EXPECT_EQ(cfg->Port, 11020);
    EXPECT_EQ(cfg->Network, "office");
    EXPECT_EQ(cfg->Secret, "s3");
    EXPECT_EQ(cfg->VIP, "10.126.0.4");
    EXPECT_EQ(cfg->Protocol, "quic");

    // Only what is given changes.
    auto some = ConfigFromPreset(R"({"secret":"rotated"})", stored());
    ASSERT_TRUE(some);
    ipc::Config expected = stored();
    expected.Secret = "rotated";
    EXPECT_EQ(*some, expected);
    EXPECT_EQ(*ConfigFromPreset("{}", stored()), stored());
    // A host name and an IPv6 literal in brackets are controllers as well.
    EXPECT_TRUE(ConfigFromPreset(R"({"controller":"mesh.example.com"})", stored()));
    EXPECT_TRUE(ConfigFromPreset(R"({"controller":"[fd00::1]"})", stored()));
}

TEST(Preset, RefusedPresetsSayWhy) {
    const struct {
        std::string preset;
        const char* says;
        std::string storedNetwork = "home";
    } cases[] = {
        {"", "不是 JSON 对象"},
        {"[]", "不是 JSON 对象"},
        {R"({"port":11010})", "port 应为字符串"},
        {R"({"Controler":"x"})", "不认识的项: Controler"},
        {R"({"port":"0"})", "端口不合法: 0"},
        {R"({"port":"65536"})", "端口不合法"},
        {R"({"port":"11010x"})", "端口不合法"},
        {R"({"port":"-1"})", "端口不合法"},
        {R"({"port":""})", "端口不合法"},
        {R"({"port":"0000011010"})", "端口不合法"},
        {R"({"protocol":"ipsec"})", "隧道协议不认识: ipsec"},
        {R"({"controller":""})", "主控地址不能为空"},  // with the stored secret, as setConfig checks
        {R"({"vip":"10.126.0"})", "虚拟 IP 格式不对"},
        {R"({"network":"--exec=calc"})", "网络名不能以 - 开头"},
        {R"({"secret":"a\nb"})", "密钥含有控制字符"},
        // A controller the core's URL can carry, on its own: the port has a property of its own.
        {R"({"controller":"a b"})", "主控地址格式不对"},
        {R"({"controller":"203.0.113.5:11010"})", "主控地址格式不对"},
        {R"({"controller":"fd00::1"})", "IPv6 主控地址要加方括号"},
        {R"({"controller":"10.0.0.300"})", "主控地址的 IPv4 格式不对"},
        {R"({"network":")" + std::string(257, 'n') + R"("})", "网络名太长(最多 256 字节)"},
        {R"({"secret":")" + std::string(257, 's') + R"("})", "密钥太长(最多 256 字节)"},
        // A stored configuration an earlier version accepted is judged with the preset laid over it.
        {R"({"secret":"rotated"})", "网络名太长", std::string(300, 'n')},
    };
    for (const auto& c : cases) {
        ipc::Config before = stored();
        before.Network = c.storedNetwork;
        auto cfg = ConfigFromPreset(c.preset, before);
        ASSERT_FALSE(cfg) << c.preset;
        EXPECT_NE(cfg.error().message.find(c.says), std::string::npos) << c.preset << " → " << cfg.error().message;
    }
    // Without a secret nothing is started, so setConfig stores such a configuration as it is.
    ipc::Config none = stored();
    none.Secret.clear();
    EXPECT_TRUE(ConfigFromPreset(R"({"controller":""})", none));
}

TEST(Preset, TheStepSavesTheConfigurationAndRemovesTheFile) {
    TempDir dir;
    ScopedEnv root{platform::kDataRootEnv, dir.path()};
    const std::string preset = dir.file("preset.json");
    ASSERT_TRUE(platform::WriteNewFile(preset, R"({"controller":"203.0.113.5","network":"office","secret":"s3"})",
                                       platform::Protection::SecretFile));
    auto applied = ApplyPresetFile(preset);
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(applied->find("s3"), std::string::npos) << "the secret is not in the setup's log: " << *applied;
    EXPECT_FALSE(platform::Stat(preset)) << "removed once read";
    const LoadedConfig saved = LoadConfig();
    ASSERT_FALSE(saved.error);
    EXPECT_EQ(saved.config.Controller, "203.0.113.5");
    EXPECT_EQ(saved.config.Secret, "s3");
    EXPECT_EQ(saved.config.Port, ipc::kDefaultPort);

    // A refused configuration leaves the stored file as it was; the file it came in is gone all the same.
    const auto before = platform::ReadOwnFile(ConfigPath());
    ASSERT_TRUE(before);
    ASSERT_TRUE(platform::WriteNewFile(preset, R"({"port":"99999"})", platform::Protection::SecretFile));
    auto refused = ApplyPresetFile(preset);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("端口不合法"), std::string::npos);
    EXPECT_FALSE(platform::Stat(preset));
    EXPECT_EQ(platform::ReadOwnFile(ConfigPath()).value_or(""), *before);

    // A file that is not a preset is read but not removed: a path that led somewhere unexpected
    // removes nothing there. Nor is a leftover discarded unless it is a preset.
    const std::string other = dir.file("other.json");
    testing::WriteFile(other, R"({"hosts":["a"]})");
    EXPECT_FALSE(ApplyPresetFile(other));
    EXPECT_TRUE(platform::Stat(other));
    DiscardPresetFile(other);
    EXPECT_TRUE(platform::Stat(other));
    testing::WriteFile(other, R"({"network":"office"})");
    DiscardPresetFile(other);
    EXPECT_FALSE(platform::Stat(other));
    EXPECT_TRUE(LooksLikePreset("{}"));
    EXPECT_FALSE(LooksLikePreset("[]"));
    EXPECT_FALSE(LooksLikePreset("not json"));

    // A preset that is not there, or a link in its place, is refused; the link and its target are
    // left alone (nothing is removed by a name that was refused).
    EXPECT_FALSE(ApplyPresetFile(dir.file("missing.json")));
    const std::string target = dir.file("elsewhere.json");
    testing::WriteFile(target, R"({"controller":"192.0.2.66"})");
    std::filesystem::create_symlink(target, preset);
    EXPECT_FALSE(ApplyPresetFile(preset));
    EXPECT_TRUE(std::filesystem::is_symlink(preset));
    EXPECT_TRUE(platform::Stat(target));
    EXPECT_EQ(LoadConfig().config.Controller, "203.0.113.5");
}

}  // namespace
}  // namespace brivel::svc
