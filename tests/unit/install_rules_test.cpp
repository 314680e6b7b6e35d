// Installation rules that need no service manager: firewall calls, path comparison, quoting, and
// which paths programs may run from (natively, by modes and owners).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "common/path_clean.h"
#include "install.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace brivel::svcmain {
namespace {

struct Call {
    std::string exe;
    std::vector<std::string> args;
};

TEST(Firewall, ExactArgumentsAndCommandLine) {
    std::vector<Call> calls;
    CommandRunner run = [&](const std::string& exe, const std::vector<std::string>& args) -> Result<void> {
        calls.push_back({exe, args});
        return {};
    };
    addFirewallRules("C:\\Program Files\\Brivel\\BrivelSvc.exe", "C:\\Program Files\\Brivel\\brivel-core.exe", run);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"advfirewall", "firewall", "delete", "rule", "name=Brivel Service (inbound)"}));
    EXPECT_EQ(calls[1].args,
              (std::vector<std::string>{"advfirewall", "firewall", "add", "rule", "name=Brivel Service (inbound)",
                                        "dir=in", "action=allow", "program=C:\\Program Files\\Brivel\\BrivelSvc.exe",
                                        "enable=yes", "profile=any"}));
    EXPECT_EQ(calls[3].args[4], "name=Brivel Core (inbound)");
    EXPECT_EQ(calls[3].args[7], "program=C:\\Program Files\\Brivel\\brivel-core.exe");
    EXPECT_EQ(platform::BuildCommandLine("C:\\Windows\\System32\\netsh.exe", calls[1].args),
              "C:\\Windows\\System32\\netsh.exe advfirewall firewall add rule \"name=Brivel Service (inbound)\" "
              "dir=in action=allow \"program=C:\\Program Files\\Brivel\\BrivelSvc.exe\" enable=yes profile=any");

    calls.clear();
    removeFirewallRules(run);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args.back(), "name=Brivel Service (inbound)");
    EXPECT_EQ(calls[1].args.back(), "name=Brivel Core (inbound)");
}

TEST(Firewall, AFailedRuleWarnsAndTheOtherIsStillMade) {
    int adds = 0;
    CommandRunner run = [&](const std::string&, const std::vector<std::string>& args) -> Result<void> {
        // Deletes succeed, so what follows is about the adds alone; index 2 holds the verb and
        // index 4 the rule's name.
        if (args[2] != "add") return {};
        ++adds;
        if (args[4] == "name=Brivel Service (inbound)") return Fail("exit status 1");
        return {};
    };
    ::testing::internal::CaptureStdout();
    addFirewallRules("a.exe", "b.exe", run);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The second add must still be attempted after the first one failed, and the captured output
    // must hold one warning, for the failed rule alone.
    EXPECT_EQ(adds, 2);
    EXPECT_EQ(out, "警告: 添加防火墙规则 Brivel Service (inbound) 失败: exit status 1\n");
}

TEST(Install, BinaryPathQuoting) {
    EXPECT_EQ(BinaryPathFor("C:\\Brivel\\BrivelSvc.exe"), "C:\\Brivel\\BrivelSvc.exe");
    // Without quotes Windows would have to guess where the program's name ends, and could try
    // C:\Program first.
    EXPECT_EQ(BinaryPathFor("C:\\Program Files\\Brivel\\BrivelSvc.exe"),
              "\"C:\\Program Files\\Brivel\\BrivelSvc.exe\"");
    // \t is a real tab here, not a backslash and a letter: a tab calls for quotes just as a space
    // does.
    EXPECT_EQ(BinaryPathFor("C:\\a\tb\\x.exe"), "\"C:\\a\tb\\x.exe\"");
}

// The comparison ignores quotes, outer blanks, letter case, slash direction, doubled separators
// and "." or ".." steps, since a registered path may be spelled differently from the running one.
// An empty path matches nothing.
TEST(Install, SameExecutableComparison) {
    const std::string self = "C:\\Program Files\\Brivel\\BrivelSvc.exe";
    EXPECT_TRUE(SameExecutable("\"C:\\Program Files\\Brivel\\BrivelSvc.exe\"", self));
    EXPECT_TRUE(SameExecutable("  \"c:\\program files\\BRIVEL\\brivelsvc.EXE\" ", self));
    EXPECT_TRUE(SameExecutable("C:\\Program Files\\x\\..\\Brivel\\.\\\\BrivelSvc.exe", self));
    EXPECT_TRUE(SameExecutable("C:/Program Files/Brivel/BrivelSvc.exe", self));
    EXPECT_FALSE(SameExecutable("D:\\Brivel\\BrivelSvc.exe", self));
    EXPECT_FALSE(SameExecutable("", self));
}

TEST(CommandLine, StandardQuoting) {
    // An empty argument needs its quotes, or it would vanish from the command line and shift those
    // after it.
    EXPECT_EQ(platform::QuoteArg(""), "\"\"");
    EXPECT_EQ(platform::QuoteArg("plain"), "plain");
    EXPECT_EQ(platform::QuoteArg("a b"), "\"a b\"");
    EXPECT_EQ(platform::QuoteArg("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(platform::QuoteArg("C:\\dir\\"), "C:\\dir\\");
    // The backslash now stands before the closing quote and must be doubled, or it would escape
    // that quote. The unquoted path above needs no such care.
    EXPECT_EQ(platform::QuoteArg("C:\\my dir\\"), "\"C:\\my dir\\\\\"");
    // The two backslashes before the quote become four, and a fifth escapes the quote itself.
    EXPECT_EQ(platform::QuoteArg("a\\\\\"b"), "\"a\\\\\\\\\\\"b\"");
    EXPECT_EQ(platform::ExitStatusText(1), "exit status 1");
    EXPECT_EQ(platform::ExitStatusText(65535), "exit status 65535");
    // Large codes such as this one are written in hex, the form in which Windows status codes are
    // usually given; 65535 is still decimal.
    EXPECT_EQ(platform::ExitStatusText(0xC0000005), "exit status 0xc0000005");
}

// What CommandLineToArgvW gives for these lines (the Windows build checks the same table against
// the system's function).
TEST(CommandLine, SplitLikeTheSystem) {
    using V = std::vector<std::string>;
    const std::pair<std::string, V> cases[] = {
        {"prog", {"prog"}},
        {"\"C:\\Program Files\\Brivel\\BrivelClient.exe\" --startup",
         {"C:\\Program Files\\Brivel\\BrivelClient.exe", "--startup"}},
        {"prog  a\tb   ", {"prog", "a", "b"}},
        {"prog \"\"", {"prog", ""}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\\\\b \"c\\\\\"", {"prog", "a\\\\b", "c\\"}},
        {"prog a\\\"b", {"prog", "a\"b"}},
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
        {"prog \"a\"\"b c\"", {"prog", "a\"b", "c"}},
        {"prog \"a\"\"\"b c\"", {"prog", "a\"b c"}},
        {"prog a\"b c\"d e", {"prog", "ab cd", "e"}},
        {"prog --payload={\\\"k\\\":\\\"v w\\\"}", {"prog", "--payload={\"k\":\"v", "w\"}"}},
        {"\"prog\"x y", {"prog", "x", "y"}},
        {"prog \"unclosed arg", {"prog", "unclosed arg"}},
        {"prog 主控 \"网络 名称\"", {"prog", "主控", "网络 名称"}},
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(platform::SplitCommandLine(line), want) << line;
}

// Whatever BuildCommandLine makes, SplitCommandLine gives back.
TEST(CommandLine, SplitUndoesBuild) {
    // Chosen for what quoting has trouble with: blanks, backslashes, quotes, a backslash right
    // before a quote, and a character of several bytes.
    const std::string pieces[] = {"a", " ", "\\", "\"", "\t", "b c", "主", "\\\"", "", "--x="};
    // A fixed seed makes each run go through the same lines, so a failure can be repeated.
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each platform.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> args;
        for (uint32_t k = next() % 4; k > 0; --k) {
            std::string arg;
            // Between 0 and 5 pieces are joined; with none, the argument is empty and must still
            // come back as an argument.
            for (uint32_t m = next() % 6; m > 0; --m) arg += pieces[next() % std::size(pieces)];
            args.push_back(arg);
        }
        const std::string line = platform::BuildCommandLine("C:\\Program Files\\Brivel\\BrivelClient.exe", args);
        // Splitting returns the program as the first element, so it leads the expected list; its
        // path has a blank and therefore goes through quoting as well.
        std::vector<std::string> want{"C:\\Program Files\\Brivel\\BrivelClient.exe"};
        want.insert(want.end(), args.begin(), args.end());
        ASSERT_EQ(platform::SplitCommandLine(line), want) << line;
    }
}

// The whole way to a program is judged: a link anywhere is refused, a parent others may rename or
// empty is refused unless its sticky bit keeps them to their own entries, and the program's folder
// and the program itself keep the strict rule.
TEST(ProgramPath, EveryElementDownFromTheRootIsJudged) {
    testing::TempDir dir;
    auto folder = [&](const std::string& rel, mode_t mode) {
        const std::string path = dir.file(rel);
        ASSERT_TRUE(platform::CreateDirectories(path));
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    };
    auto program = [&](const std::string& rel, mode_t mode = 0755) {
        testing::WriteFile(dir.file(rel), "x");
        ASSERT_EQ(::chmod(dir.file(rel).c_str(), mode), 0);
    };
    folder("ok/Brivel", 0755);
    program("ok/Brivel/BrivelSvc");
    program("ok/Brivel/shared", 0666);
    ASSERT_EQ(::symlink(dir.file("ok").c_str(), dir.file("linked").c_str()), 0);
    ASSERT_EQ(::symlink("BrivelSvc", dir.file("ok/Brivel/BrivelSvc-link").c_str()), 0);
    folder("open/Brivel", 0755);
    folder("open", 0777);
    program("open/Brivel/BrivelSvc");
    folder("group/Brivel", 0755);
    folder("group", 0775);
    program("group/Brivel/BrivelSvc");
    folder("sticky/Brivel", 0755);
    folder("sticky", 01777);
    program("sticky/Brivel/BrivelSvc");
    program("sticky/BrivelSvc");

    const std::string ok = dir.file("ok/Brivel/BrivelSvc");
    auto judged = platform::CheckProgramPath(ok);
    ASSERT_TRUE(judged) << judged.error().message;
    EXPECT_EQ(*judged, ok);
    judged = platform::CheckProgramPath(dir.file("ok/./Brivel/../Brivel/BrivelSvc"));
    ASSERT_TRUE(judged) << judged.error().message;
    EXPECT_EQ(*judged, ok);
    judged = platform::CheckProgramPath(dir.file("sticky/Brivel/BrivelSvc"));
    EXPECT_TRUE(judged) << judged.error().message;

    struct Refused {
        std::string path, failsAt, why;
    } cases[] = {
        {"linked/Brivel/BrivelSvc", "linked", "a symbolic link"},
        {"ok/Brivel/BrivelSvc-link", "ok/Brivel/BrivelSvc-link", "a symbolic link"},
        {"open/Brivel/BrivelSvc", "open", "others may change it (mode 0777)"},
        {"group/Brivel/BrivelSvc", "group", "others may change it (mode 0775)"},
        {"sticky/BrivelSvc", "sticky", "others may change it (mode 1777)"},  // the program's own folder
        {"ok/Brivel/shared", "ok/Brivel/shared", "others may change it (mode 0666)"},
        {"ok/Brivel", "ok/Brivel", "a folder, not a program"},
        {"ok/Brivel/missing", "ok/Brivel/missing", ""},
    };
    for (const Refused& c : cases) {
        judged = platform::CheckProgramPath(dir.file(c.path));
        ASSERT_FALSE(judged) << c.path;
        EXPECT_EQ(judged.error().message.rfind(dir.file(c.failsAt) + ": ", 0), 0u) << judged.error().message;
        EXPECT_NE(judged.error().message.find(c.why), std::string::npos) << judged.error().message;
    }

    // Another account's folder below the sticky one could be renamed by that account.
    if (::geteuid() == 0) {
        folder("sticky/theirs/Brivel", 0755);
        program("sticky/theirs/Brivel/BrivelSvc");
        ASSERT_EQ(::chown(dir.file("sticky/theirs").c_str(), 65534, 65534), 0);
        judged = platform::CheckProgramPath(dir.file("sticky/theirs/Brivel/BrivelSvc"));
        ASSERT_FALSE(judged);
        EXPECT_EQ(judged.error().message, dir.file("sticky/theirs") + ": owner uid 65534");
    }
}

}  // namespace
}  // namespace brivel::svcmain
