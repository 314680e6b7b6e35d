// Shared helpers: trimming, quoting, base64, paths, option parsing.
#include <gtest/gtest.h>

#include "common/flags.h"
#include "common/path_clean.h"
#include "common/strings.h"

namespace brivel {
namespace {

TEST(Strings, TrimSpaceHandlesUnicodeBlanks) {
    EXPECT_EQ(TrimSpace("  a b \t\r\n"), "a b");
    EXPECT_EQ(TrimSpace("\xe3\x80\x80x\xc2\xa0"), "x");  // ideographic space, NBSP
    EXPECT_EQ(TrimSpace("\xe2\x80\xa8"), "");            // line separator
    EXPECT_EQ(TrimSpace("\xff "), "\xff");               // invalid bytes are not blanks
    EXPECT_EQ(TrimSpace(""), "");
}

TEST(Strings, QuoteEscapes) {
    EXPECT_EQ(Quote(""), "\"\"");
    EXPECT_EQ(Quote("10.126.0.4"), "\"10.126.0.4\"");
    EXPECT_EQ(Quote("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
    EXPECT_EQ(Quote(std::string("\x01\xff", 2)), "\"\\x01\\xff\"");
    EXPECT_EQ(Quote("中文"), "\"中文\"");
}

// What any caller may put into a log line: escaped so it stays on its line, and cut.
TEST(Strings, LogSafe) {
    struct Case {
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {
        {"status", 64, "status"},
        {"ping\n2026-01-01 00:00:00 服务停止", 64, "ping\\n2026-01-01 00:00:00 服务停止"},
        {std::string("a\x00\x1b\x7f\xff\\", 6), 64, "a\\x00\\x1b\\x7f\\xff\\\\"},
        {"x\u2028y\r", 64, "x\\u2028y\\r"},
        {"say \"hi\"", 64, "say \"hi\""},
        {std::string(64, 'm'), 64, std::string(64, 'm')},
        {std::string(65, 'm'), 64, std::string(61, 'm') + "…"},
        {std::string(100000, '\n'), 64,
         [] {
             std::string s;
             for (int i = 0; i < 30; ++i) s += "\\n";
             return s + "…";
         }()},
        {"中文中文中文中文中文中文中文中文中文中文中文中文", 16, "中文中文…"},  // never half a character
    };
    for (const auto& c : cases) {
        const std::string got = LogSafe(c.in, c.max);
        EXPECT_EQ(got, c.out) << c.in.substr(0, 40);
        EXPECT_LE(got.size(), c.max);
        EXPECT_EQ(got.find('\n'), std::string::npos);
        EXPECT_TRUE(IsValidUtf8(got));
    }
}

TEST(Strings, RunesAndParsing) {
    // Runes are code points, not bytes: the middle character takes three bytes, so this string is
    // five bytes long but counts as 3.
    EXPECT_EQ(CountRunes("a中b"), 3u);
    EXPECT_EQ(FirstRunes("a中b", 2), "a中");
    EXPECT_EQ(ParseInt64("+80"), 80);
    EXPECT_EQ(ParseInt64("-1"), -1);
    EXPECT_FALSE(ParseInt64(""));
    EXPECT_FALSE(ParseInt64("+"));
    EXPECT_FALSE(ParseInt64("1a"));
    // This is 2^63, one more than an int64 can hold, while its negative on the next line is
    // exactly the smallest int64.
    EXPECT_FALSE(ParseInt64("9223372036854775808"));
    EXPECT_EQ(ParseInt64("-9223372036854775808"), INT64_MIN);
}

TEST(Strings, Base64) {
    for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\x00\xff\x10"}) {
        auto back = Base64Decode(Base64Encode(s));
        ASSERT_TRUE(back) << s;
        EXPECT_EQ(*back, s);
    }
    EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_FALSE(Base64Decode("!!!"));
    EXPECT_FALSE(Base64Decode("Zm8"));   // unpadded
    EXPECT_FALSE(Base64Decode("Z=m8"));  // padding in the middle
    EXPECT_FALSE(Base64Decode("Zm8=Zm8="));
}

TEST(Paths, CleanWindowsPath) {
    EXPECT_EQ(CleanWindowsPath("C:\\a\\.\\b\\..\\c\\\\d.exe"), "C:\\a\\c\\d.exe");
    EXPECT_EQ(CleanWindowsPath("C:/Program Files/Brivel/BrivelSvc.exe"), "C:\\Program Files\\Brivel\\BrivelSvc.exe");
    EXPECT_EQ(CleanWindowsPath("C:\\..\\x"), "C:\\x");
    EXPECT_EQ(CleanWindowsPath("a\\..\\..\\b"), "..\\b");
    EXPECT_EQ(CleanWindowsPath("\\\\srv\\share\\x\\..\\y"), "\\\\srv\\share\\y");
    EXPECT_EQ(CleanWindowsPath(""), ".");
    // The root keeps its trailing backslash, since on Windows a bare C: means the current
    // directory of that drive.
    EXPECT_EQ(CleanWindowsPath("C:\\"), "C:\\");
}

// What the service manager would run for a registered command line.
TEST(Paths, ProgramOfImagePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"C:\\Program Files\\Brivel\\BrivelSvc.exe\"", "C:\\Program Files\\Brivel\\BrivelSvc.exe"},
        {"  \"C:\\Program Files\\Brivel\\BrivelSvc.exe\" --flag", "C:\\Program Files\\Brivel\\BrivelSvc.exe"},
        {"C:\\Brivel\\BrivelSvc.exe", "C:\\Brivel\\BrivelSvc.exe"},
        {"C:\\Brivel\\BrivelSvc.EXE -k a\\b.exe", "C:\\Brivel\\BrivelSvc.EXE"},
        {"C:\\Brivel.exe.d\\BrivelSvc.exe", "C:\\Brivel.exe.d\\BrivelSvc.exe"},
        {"\\??\\C:\\Brivel\\BrivelSvc.exe", "C:\\Brivel\\BrivelSvc.exe"},
        {"C:\\Brivel\\svc", "C:\\Brivel\\svc"},
        {"\"C:\\unclosed", ""},
        {"", ""},
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(ProgramOfImagePath(line), want) << line;
}

TEST(Paths, JoinSkipsEmptyElements) {
    EXPECT_EQ(JoinPath({"", "Brivel"}), "Brivel");
    EXPECT_EQ(JoinPath({"", "Brivel", "config.json"}), std::string("Brivel") + kPathSep + "config.json");
}

// The three booleans are compared only when outcome is Ok, and error only when it is Error; in
// other rows they are just fillers.
struct FlagCase {
    std::vector<std::string> args;
    FlagSet::Outcome outcome;
    bool install, uninstall, console;
    const char* error;
};

class SvcFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(SvcFlags, Table) {
    const FlagCase& c = GetParam();
    FlagSet f("BrivelSvc.exe");
    f.Bool("install", "安装并启动服务(需管理员)");
    f.Bool("uninstall", "停止并卸载服务(需管理员)");
    f.Bool("console", "前台调试模式(不注册服务)");
    EXPECT_EQ(f.Parse(c.args), c.outcome);
    if (c.outcome == FlagSet::Outcome::Ok) {
        EXPECT_EQ(f.GetBool("install"), c.install);
        EXPECT_EQ(f.GetBool("uninstall"), c.uninstall);
        EXPECT_EQ(f.GetBool("console"), c.console);
    }
    if (c.outcome == FlagSet::Outcome::Error) {
        EXPECT_EQ(f.ErrorText(), c.error);
    }
}

using O = FlagSet::Outcome;
INSTANTIATE_TEST_SUITE_P(
    Cases, SvcFlags,
    ::testing::Values(FlagCase{{}, O::Ok, false, false, false, ""},
                      FlagCase{{"-install"}, O::Ok, true, false, false, ""},
                      FlagCase{{"--install", "--uninstall"}, O::Ok, true, true, false, ""},
                      FlagCase{{"--console=true"}, O::Ok, false, false, true, ""},
                      FlagCase{{"-console=false"}, O::Ok, false, false, false, ""},
                      FlagCase{{"-console=T", "x", "--install"}, O::Ok, false, false, true, ""},  // stops at x
                      FlagCase{{"--", "--install"}, O::Ok, false, false, false, ""},
                      FlagCase{{"-h"}, O::Help, false, false, false, ""},
                      FlagCase{{"--help"}, O::Help, false, false, false, ""},
                      FlagCase{{"-nope"}, O::Error, false, false, false, "flag provided but not defined: -nope"},
                      FlagCase{{"---install"}, O::Error, false, false, false, "bad flag syntax: ---install"},
                      FlagCase{{"-console=maybe"},
                               O::Error,
                               false,
                               false,
                               false,
                               "invalid boolean value \"maybe\" for -console: parse error"}));

TEST(Flags, TextOptionsAndUsage) {
    FlagSet f("BrivelClient.exe");
    f.String("op", "静默写操作: connect | disconnect (提权模式下使用)");
    f.Bool("startup", "登录自启: 只进托盘, 不弹主窗口");
    // connect is taken as the value of --op, so it does not end parsing the way a stray word does,
    // and -startup after it is still seen.
    ASSERT_EQ(f.Parse({"--op", "connect", "-startup"}), O::Ok);
    EXPECT_EQ(f.GetString("op"), "connect");
    EXPECT_TRUE(f.GetBool("startup"));
    FlagSet g("x");
    g.String("op", "u");
    ASSERT_EQ(g.Parse({"-op=disconnect"}), O::Ok);
    EXPECT_EQ(g.GetString("op"), "disconnect");
    FlagSet h("x");
    h.String("op", "u");
    ASSERT_EQ(h.Parse({"-op"}), O::Error);
    EXPECT_EQ(h.ErrorText(), "flag needs an argument: -op");
    EXPECT_EQ(f.Usage(),
              "Usage of BrivelClient.exe:\n  -op string\n    \t静默写操作: connect | disconnect (提权模式下使用)\n"
              "  -startup\n    \t登录自启: 只进托盘, 不弹主窗口\n");
}

}  // namespace
}  // namespace brivel
