// The Win32 platform layer: pipe security and ownership of the name, argument passing, errors.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/fs.h"
#include "platform/pipe.h"
#include "platform/pipe_win32_internal.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "support/harness.h"
#include "support/wait.h"
#include "svc/ipcserver.h"

namespace brivel::testing {
namespace {

std::string pipeDacl(const std::string& name) {
    HANDLE h = CreateFileW(win32::Widen(name).c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "open failed " + std::to_string(GetLastError());
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD err =
        GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr, &sd);
    CloseHandle(h);
    if (err != ERROR_SUCCESS) return "query failed " + std::to_string(err);
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                         nullptr);
    std::string out = win32::Narrow(text ? text : L"");
    LocalFree(text);
    LocalFree(sd);
    return out;
}

// The program's own command-line splitter gives what the system's does, also for lines no
// quoting of ours would make (quotes in runs, backslashes, blanks inside and outside quotes).
TEST(CommandLine, SplitAgreesWithTheSystem) {
    std::vector<std::string> lines = {"prog",
                                      "\"C:\\Program Files\\x.exe\" --startup",
                                      "\"prog\"x y",
                                      "\"prog",
                                      "prog \"",
                                      "prog a\"\"\"\"b",
                                      "prog \\\\\\\"\" \"\"\"\"\"\" z"};
    const std::string pieces[] = {"a", " ", "\\", "\"", "\t", "主", "\"\"", "\"\"\"", "\\\"", "b c"};
    uint32_t seed = 4711;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        std::string line = next() % 2 ? "prog " : "\"my prog\" ";
        for (uint32_t k = next() % 10; k > 0; --k) line += pieces[next() % std::size(pieces)];
        lines.push_back(line);
    }
    for (const std::string& line : lines) {
        int argc = 0;
        LPWSTR* argv = CommandLineToArgvW(win32::Widen(line).c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        std::vector<std::string> system;
        for (int i = 0; i < argc; ++i) system.push_back(win32::Narrow(argv[i]));
        LocalFree(argv);
        ASSERT_EQ(platform::SplitCommandLine(line), system) << line;
    }
}

TEST(Pipe, ServiceDescriptorLetsOnlyAdministratorsAddInstances) {
    const std::string name = "\\\\.\\pipe\\" + UniqueName("brivel-sd");
    platform::ListenOptions opts;
    opts.sddl = svc::kServicePipeSddl;
    auto l = platform::Listen(name, opts);
    ASSERT_TRUE(l) << l.error().message;
    const std::string dacl = pipeDacl(name);
    // Everyone: read and write data, but not FILE_CREATE_PIPE_INSTANCE (0x4); SYSTEM and Administrators: all.
    EXPECT_NE(dacl.find("(A;;GA;;;SY)"), std::string::npos) << dacl;
    EXPECT_NE(dacl.find("(A;;GA;;;BA)"), std::string::npos) << dacl;
    EXPECT_NE(dacl.find("(A;;0x12019b;;;WD)"), std::string::npos) << dacl;
    EXPECT_EQ(0x12019b & FILE_CREATE_PIPE_INSTANCE, 0);
    EXPECT_EQ(0x12019b & (FILE_READ_DATA | FILE_WRITE_DATA), FILE_READ_DATA | FILE_WRITE_DATA);
}

// When a name outlives its server (on Windows a client may still hold its end of the last
// service's pipe), a new service serves it again only if the pipe is ours: judged on the
// descriptor read from an instance of it.
TEST(Pipe, APipeIsOursOnlyWithOurDaclAndATrustedOwner) {
    PSECURITY_DESCRIPTOR ours = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::Widen(svc::kServicePipeSddl).c_str(),
                                                                     SDDL_REVISION_1, &ours, nullptr));
    win32::UniqueLocal holdOurs(ours);
    auto instanceOf = [](const std::string& name, const char* sddl) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::Widen(sddl).c_str(), SDDL_REVISION_1, &sd, nullptr);
        win32::UniqueLocal hold(sd);
        SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
        return win32::UniqueHandle(CreateNamedPipeW(win32::Widen(name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                                    PIPE_UNLIMITED_INSTANCES, 0, 0, 0, &sa));
    };
    const std::string mine = "\\\\.\\pipe\\" + UniqueName("brivel-ours");
    auto a = instanceOf(mine, svc::kServicePipeSddl);
    ASSERT_TRUE(a);
    EXPECT_TRUE(platform::PipeIsOurs(a.get(), ours));
    // Another instance of the same pipe is judged by the pipe's descriptor as well.
    auto b = instanceOf(mine, svc::kServicePipeSddl);
    ASSERT_TRUE(b);
    EXPECT_TRUE(platform::PipeIsOurs(b.get(), ours));

    for (const char* other : {"D:(A;;GA;;;WD)", "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;WD)", "D:P(A;;GA;;;SY)"}) {
        const std::string theirs = "\\\\.\\pipe\\" + UniqueName("brivel-theirs");
        auto h = instanceOf(theirs, other);
        ASSERT_TRUE(h) << other;
        EXPECT_FALSE(platform::PipeIsOurs(h.get(), ours)) << other;
    }
}

TEST(Pipe, SecondListenerOnTheSameNameFails) {
    const std::string name = "\\\\.\\pipe\\" + UniqueName("brivel-dup");
    auto first = platform::Listen(name, {});
    ASSERT_TRUE(first);
    std::thread acceptor([&] { IgnoreError((*first)->accept(), "only keeps the first instance busy"); });
    auto second = platform::Listen(name, {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "open " + name + ": " + platform::OsErrorText(ERROR_ACCESS_DENIED));
    (*first)->close();
    acceptor.join();
}

std::string userSidOf(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buf(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) return {};
    std::string sid = win32::Narrow(text);
    LocalFree(text);
    return sid;
}

// The server asks the client's end who it is. (Wine does not hand the server its client's token:
// it impersonates the server itself, which here is the same account. What the service makes of a
// token is shown on real tokens below.)
TEST(Pipe, TheServerSeesItsClientsProcessAndAccount) {
    const std::string name = "\\\\.\\pipe\\" + UniqueName("brivel-who");
    auto listener = platform::Listen(name, {});
    ASSERT_TRUE(listener) << listener.error().message;
    platform::PeerIdentity id{12345, "not asked", false};
    std::thread server([&] {
        auto c = (*listener)->accept();
        if (c) id = (*c)->peerIdentity();
    });
    auto client = platform::Dial(name, std::chrono::seconds(10));  // held until the server has looked
    if (!client) (*listener)->close();
    server.join();
    ASSERT_TRUE(client) << client.error().message;
    win32::UniqueHandle self;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, self.put()));
    EXPECT_EQ(id.pid, GetCurrentProcessId());
    EXPECT_EQ(id.user, userSidOf(self.get()));
    EXPECT_TRUE(id.privileged);  // an elevated administrator under Wine
    // A dialled end does not judge its server this way (the client checks the server's process).
    EXPECT_EQ((*client)->peerIdentity().user, "");
}

// What the service makes of a client's token, seen at the level the client allowed: an elevated
// administrator is privileged, a standard user (Administrators deny-only) is not, and a client
// that allowed only anonymous use is nobody at all, whoever it really is.
TEST(Pipe, AClientTokenIsJudgedByItsUserAndEnabledGroupsAtIdentificationLevelOnly) {
    win32::UniqueHandle self;
    ASSERT_TRUE(
        OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, self.put()));
    const std::string sid = userSidOf(self.get());
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD len = sizeof admins;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &len));
    SID_AND_ATTRIBUTES deny{admins, 0};
    win32::UniqueHandle filtered;
    ASSERT_TRUE(
        CreateRestrictedToken(self.get(), DISABLE_MAX_PRIVILEGE, 1, &deny, 0, nullptr, 0, nullptr, filtered.put()));
    auto at = [](HANDLE primary, SECURITY_IMPERSONATION_LEVEL level) {
        win32::UniqueHandle imp;
        EXPECT_TRUE(DuplicateToken(primary, level, imp.put()));
        return imp;
    };
    struct Case {
        const char* what;
        win32::UniqueHandle token;
        std::string user;
        bool privileged;
    };
    Case cases[] = {
        {"elevated administrator", at(self.get(), SecurityIdentification), sid, true},
        {"elevated administrator, impersonation level", at(self.get(), SecurityImpersonation), sid, true},
        {"standard user", at(filtered.get(), SecurityIdentification), sid, false},
        {"administrator who allowed anonymous use only", at(self.get(), SecurityAnonymous), "", false},
        {"standard user, anonymous", at(filtered.get(), SecurityAnonymous), "", false},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(c.token) << c.what;
        platform::PeerIdentity id{7, "", false};
        platform::judgeClientToken(c.token.get(), id);
        EXPECT_EQ(id.user, c.user) << c.what;
        EXPECT_EQ(id.privileged, c.privileged) << c.what;
        EXPECT_EQ(id.pid, 7u) << c.what;
    }
}

TEST(Pipe, DialTimesOutWhenNobodyListens) {
    auto c = platform::Dial("\\\\.\\pipe\\" + UniqueName("brivel-none"), std::chrono::milliseconds(300));
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message, "i/o timeout");
}

TEST(Pipe, DialForAFreeInstanceFailsAtOnceWhenThereIsNoPipe) {
    // The time-out is long on purpose: waiting for the missing pipe would end in "i/o timeout".
    auto c = platform::Dial("\\\\.\\pipe\\" + UniqueName("brivel-none"), std::chrono::seconds(120),
                            platform::DialWait::ForFreeInstance);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message, platform::OsErrorText(ERROR_FILE_NOT_FOUND));

    // (A pipe whose instances are all busy is still waited for; Wine cannot show it: it answers
    // "not found" as soon as no instance is listening, where Windows answers "busy".)
}

TEST(Process, ArgumentsArriveWholeAndTheEnvironmentIsPassed) {
    TempDir dir;
    const std::string argvFile = dir.file("argv.json");
    platform::LaunchSpec plan;
    plan.exe = JoinPath({BinDir(), "brivel-core.exe"});
    plan.args = {"", "two words", "quote\"inside", "C:\\trailing\\", "C:\\spaced dir\\", "back\\\\\"slash", "中文"};
    plan.env = {{"STANDIN_CORE_ARGV_FILE", argvFile}};
    plan.err = platform::Stdio::Pipe;
    auto child = platform::SystemLauncher().launch(plan);
    ASSERT_TRUE(child);
    EXPECT_EQ(*(*child)->wait(), 1u);  // the stand-in refuses this command line
    auto parsed = ParseJson(Slurp(argvFile));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->get<std::vector<std::string>>(), plan.args);
}

// A child (the core, the query tool) writes into a pipe only SYSTEM and Administrators may open,
// runs inside the service's kill-on-close job from its first instruction, and cannot leave it.
TEST(Process, ChildrenWriteToProtectedPipesAndStayInTheJob) {
    platform::LaunchSpec plan;
    plan.exe = JoinPath({BinDir(), "brivel-core.exe"});
    plan.env = {{"STANDIN_CORE_REPORT_SELF", "1"}};
    plan.out = platform::Stdio::Pipe;
    auto child = platform::SystemLauncher().launch(plan);
    ASSERT_TRUE(child) << child.error().error.message;
    Captured out;
    out.start((*child)->stdoutStream());
    EXPECT_EQ(*(*child)->wait(), 1u);  // no command line: the stand-in refuses it after its report
    const std::string text = out.finish();
    EXPECT_NE(text.find("self: stdout-sd=D:P(A;;GA;;;SY)(A;;GA;;;BA) in-job=1 breakaway=denied\n"), std::string::npos)
        << text;
}

// A child started in a job of its own (the query tool) is a process that exits like
// any other, and terminate() after its exit still ends what it started and left running.
TEST(Process, TerminateAfterTheExitEndsWhatAGroupLeaderLeftRunning) {
    TempDir dir;
    const std::string pids = dir.file("helpers.txt");
    platform::LaunchSpec plan;
    plan.exe = JoinPath({BinDir(), "brivel-cli.exe"});
    plan.args = {"-o", "json", "peer"};
    plan.env = {{"STANDIN_CLI_MODE", "leave-child"}, {"STANDIN_CLI_CHILD_PIDS", pids}};
    plan.out = platform::Stdio::Pipe;
    plan.ownJob = true;
    auto child = platform::SystemLauncher().launch(plan);
    ASSERT_TRUE(child) << child.error().error.message;
    EXPECT_EQ(*(*child)->wait(), 1u);  // no core to ask: the stand-in says so and exits
    ASSERT_TRUE(WaitForText(pids, "\n"));
    const DWORD helper = static_cast<DWORD>(*ParseInt64(TrimSpaceCopy(Slurp(pids))));
    auto runs = [](DWORD pid) {
        HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (!h) return false;
        const bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
        CloseHandle(h);
        return alive;
    };
    EXPECT_TRUE(runs(helper));
    EXPECT_TRUE((*child)->terminate(1));
    EXPECT_TRUE(testing::Eventually([&] { return !runs(helper); }));
}

TEST(Process, StartFailureCarriesTheSystemMessage) {
    platform::LaunchSpec plan;
    plan.exe = "C:\\does\\not\\exist.exe";
    auto child = platform::SystemLauncher().launch(plan);
    ASSERT_FALSE(child);
    EXPECT_FALSE(child.error().pipeStage);
    const uint32_t code = child.error().error.code;
    EXPECT_TRUE(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) << code;
    EXPECT_EQ(child.error().error.message, platform::OsErrorText(code));
}

// Windows refuses to replace a file anybody has open, even a reader that shares everything (a
// scanner or indexer looking at config.json): the replace waits for such a short hold, and a hold
// that lasts still ends in the system's "Access denied".
TEST(Files, ReplacingWaitsForAShortHoldAndReportsALongOne) {
    TempDir dir;
    const std::string target = dir.file("config.json"), next = dir.file("config.json.tmp");
    auto write = [](const std::string& path, const std::string& text) {
        return platform::WriteNewFile(path, text, platform::Protection::Inherited).has_value();
    };
    auto openReader = [&] {
        return win32::UniqueHandle(CreateFileW(win32::Widen(target).c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
    };
    ASSERT_TRUE(write(target, "old"));

    {
        ASSERT_TRUE(write(next, "held"));
        win32::UniqueHandle reader = openReader();
        ASSERT_TRUE(reader);
        auto r = platform::RenameReplace(next, target);  // the reader stays for the whole wait
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, static_cast<uint32_t>(ERROR_ACCESS_DENIED)) << r.error().message;
        EXPECT_EQ(*platform::ReadWholeFile(target), "old");
    }

    win32::UniqueHandle reader = openReader();
    ASSERT_TRUE(reader);
    std::thread release([&] { reader.reset(); });  // a moment later, from elsewhere
    EXPECT_TRUE(platform::RenameReplace(next, target));
    release.join();
    EXPECT_EQ(*platform::ReadWholeFile(target), "held");
}

// The folders come from the system's own lookup, though its libraries are loaded only for the
// question: the same answers as the shell gives a program that keeps it loaded.
TEST(System, KnownFoldersAreTheShellsAnswers) {
    const struct {
        platform::KnownFolder folder;
        KNOWNFOLDERID id;
    } cases[] = {
        {platform::KnownFolder::ProgramData,
         {0x62ab5d82, 0xfdc1, 0x4dc3, {0xa9, 0xdd, 0x07, 0x0d, 0x1d, 0x49, 0x5d, 0x97}}},
        {platform::KnownFolder::ProgramFiles,
         {0x905e63b6, 0xc1bf, 0x494e, {0xb2, 0x9c, 0x65, 0xb7, 0x32, 0xd3, 0xd2, 0x1a}}},
        {platform::KnownFolder::LocalAppData,
         {0xf1b32785, 0x6fba, 0x4fcf, {0x9d, 0x55, 0x7b, 0x8e, 0x7f, 0x15, 0x70, 0x91}}},
    };
    for (const auto& c : cases) {
        wchar_t* path = nullptr;
        ASSERT_EQ(SHGetKnownFolderPath(c.id, KF_FLAG_DONT_VERIFY, nullptr, &path), S_OK);
        const std::string want = win32::Narrow(path);
        CoTaskMemFree(path);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(platform::KnownFolderPath(c.folder), want);
        EXPECT_EQ(platform::KnownFolderPath(c.folder), want) << "asked again, after the libraries were let go";
    }
}

// Random bytes come from the system's generator without bcrypt.dll, which under Wine keeps its
// TLS libraries mapped for as long as the process lives.
TEST(System, RandomBytesDifferAndLeaveBcryptUnloaded) {
    uint8_t a[37] = {}, b[37] = {};  // not a whole number of words
    ASSERT_TRUE(platform::RandomBytes(a, sizeof a));
    ASSERT_TRUE(platform::RandomBytes(b, sizeof b));
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
    EXPECT_NE(std::count(std::begin(a), std::end(a), uint8_t{0}), static_cast<std::ptrdiff_t>(sizeof a));
    EXPECT_EQ(GetModuleHandleW(L"bcrypt.dll"), nullptr);
}

TEST(System, ErrorTextsAreEnglishWithoutLineEnds) {
    // The wording is the system's (Wine words some messages differently from Windows).
    for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_SERVICE_ALREADY_RUNNING}) {
        const std::string text = platform::OsErrorText(code);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text.back(), '\n');
        EXPECT_NE(text.back(), '\r');
    }
    EXPECT_EQ(platform::OsErrorText(0xFFFF1234), "Windows error 4294906420");
    EXPECT_TRUE(platform::RunningUnderWine());
    auto self = platform::ExecutablePath();
    ASSERT_TRUE(self);
    EXPECT_TRUE(EndsWith(*self, "platform_tests.exe"));
}

}  // namespace
}  // namespace brivel::testing
