// The diagnostics report's text: secrets struck wherever they are, the core's secret option masked,
// the default file name, the last lines of a log.
#include <gtest/gtest.h>

#include "report/report.h"

namespace brivel::report {
namespace {

TEST(ReportScrub, EverySecretGoesAndTheCoresOptionIsMasked) {
    const struct {
        std::string text;
        std::vector<std::string> secrets;
        std::string want;
    } table[] = {
        {"a s3cret in a line, s3cret again", {"s3cret"}, "a **** in a line, **** again"},
        // The longer one first: "abc" inside "abcdef" does not leave "def" behind.
        {"key=abcdef", {"abc", "abcdef"}, "key=****"},
        {"nothing known", {"", "****"}, "nothing known"},
        {"core: --network-secret hunter2 --dev-name Brivel", {}, "core: --network-secret **** --dev-name Brivel"},
        {"core: --network-secret=hunter2", {}, "core: --network-secret=****"},
        {"core: --network-secret \"two words\" -p x", {}, "core: --network-secret **** -p x"},
        {"--network-secret ****", {}, "--network-secret ****"},
        {"--network-secrets are fine", {}, "--network-secrets are fine"},
    };
    for (const auto& row : table) EXPECT_EQ(Scrub(row.text, row.secrets), row.want) << row.text;
}

TEST(ReportRender, SectionsInOrderAndNoSecretAnywhere) {
    Report r;
    r.madeBy = "BrivelClient 0.5.10";
    r.madeAt = "2027-01-03 13:40:00";
    ipc::ConfigView v;
    v.Settings = ipc::Config{"mesh.example", 11010, "office", "plain-secret", "", "kcp"};
    v.Managed = ipc::Managed{{"controller"}, "Contoso IT", true};
    r.sections.push_back(ConfigSection(v));
    r.sections.push_back(LogSection("svc.log", std::vector<std::string>{"line with plain-secret"}, ""));
    r.sections.push_back(LogSection("core.log", std::nullopt, "需要管理员权限"));
    r.secrets = {"plain-secret"};
    const std::string text = Render(r);
    EXPECT_EQ(text.find("plain-secret"), std::string::npos) << text;
    EXPECT_NE(text.find("== 配置 ==\r\n主控地址: mesh.example\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("密钥: **** (已设置)"), std::string::npos);
    EXPECT_NE(text.find("组织策略管理的字段: controller"), std::string::npos);
    EXPECT_NE(text.find("始终连接: 是"), std::string::npos);
    EXPECT_NE(text.find("== core.log ==\r\n(无法读取: 需要管理员权限)"), std::string::npos);
    // Even a secret nobody told the report of is masked in the settings.
    r.secrets.clear();
    EXPECT_EQ(Render(r).find("密钥: plain-secret"), std::string::npos);
    EXPECT_NE(Render(r).find("密钥: **** (已设置)"), std::string::npos);
}

TEST(ReportNames, DefaultFileNameAndTail) {
    EXPECT_EQ(DefaultFileName(2027, 1, 3, 9, 5, 7), "Brivel-诊断-20270103-090507.txt");
    EXPECT_EQ(TailLines("a\nb\r\nc\n", 2), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(TailLines("a\nb", 5), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(TailLines("", 5).empty());
}

}  // namespace
}  // namespace brivel::report
