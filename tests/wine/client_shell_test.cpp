// The client's shell under Wine: operation mode with the real programs, the server check before
// the token, autostart registry values, finding the service, crash records.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "common/path_clean.h"
#include "common/scope_exit.h"
#include "common/strings.h"
#include "ipc/codec.h"
#include "ipcclient/client.h"
#include "platform/fs.h"
#include "platform/identity.h"
#include "platform/locations.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "support/harness.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "ui/elevate.h"
#include "ui/opmode.h"
#include "ui/resource_ids.h"
#include "ui/system_look.h"
#include "ui/user_prefs.h"

namespace brivel::testing {
namespace {

using win32::UniqueHandle;
using win32::Widen;

std::string base64Config(const std::string& json) {
    return Base64Encode(json);
}

// The client is copied into the test's own installation folder, since files such as client.log are
// looked for beside the program. inst has to stay declared before client, whose initializer reads
// inst.installDir.
class OpModeTest : public ::testing::Test {
protected:
    Installation inst;
    std::string client = JoinPath({inst.installDir, "BrivelClient.exe"});
    void SetUp() override {
        CopyFileW(Widen(JoinPath({BinDir(), "BrivelClient.exe"})).c_str(), Widen(client).c_str(), FALSE);
    }
    // Gives the exit code of one client run as an unsigned value. inst.env() goes to the child
    // process, so the test process keeps its own environment.
    uint32_t op(std::vector<std::string> args) { return RunProgram(client, std::move(args), inst.env()).code; }
};

TEST_F(OpModeTest, ExitCodesWithoutService) {
    EXPECT_EQ(op({"--op", "status"}), 1u);  // not an operation: nothing contacted
    EXPECT_EQ(op({"--op", "connect", "--payload", "!!!"}), 2u);
    EXPECT_EQ(op({"--op", "connect"}), 3u);  // no token file yet
    EXPECT_EQ(op({"--op", "disconnect"}), 3u);
    EXPECT_EQ(op({"-op=connect", "--bogus"}), 2u);  // unknown option
    EXPECT_EQ(op({"--op"}), 2u);                    // text option without a value
    ASSERT_TRUE(platform::CreateDirectories(inst.dataDir()));
    WriteFile(inst.file("ipc.token"), std::string(48, 'a'));
    EXPECT_EQ(op({"--op", "connect"}), 2u);  // token read, then the empty controller
    EXPECT_EQ(op({"--op", "connect", "--payload", base64Config(R"({"controller":"  ","network":"n"})")}), 2u);
    EXPECT_EQ(op({"--op", "disconnect"}), 4u);  // service stopped
    // A hand-off pipe that is not there, a name that is not a hand-off pipe's (the copy opens
    // nothing else it is pointed at), and two sources at once: nothing to decode.
    const std::string missingPipe = std::string(ui::kHandoffPipePrefix) + std::string(32, 'a');
    EXPECT_EQ(op({"--op", "connect", "--payload-pipe", missingPipe}), 2u);
    EXPECT_EQ(op({"--op", "connect", "--payload-pipe", inst.file("ipc.token")}), 2u);
    EXPECT_EQ(op({"--op", "connect", "--payload-pipe", R"(\\.\pipe\)" + UniqueName("brivel-handoff")}), 2u);
    EXPECT_EQ(op({"--op", "connect", "--payload-pipe", missingPipe, "--payload",
                  base64Config(R"({"controller":"h","network":"n"})")}),
              2u);
    // The client writes nothing to client.log in this mode.
    EXPECT_FALSE(FileExists(JoinPath({inst.installDir, "client.log"})));
}

TEST_F(OpModeTest, ConnectThroughTheRunningService) {
    // A real service process runs against the same installation. Without waitReady() the first
    // operation could meet a service that is not listening yet and fail for that reason.
    ConsoleService svc(inst);
    ASSERT_TRUE(svc.waitReady());
    const std::string cfg =
        R"({"controller":"203.0.113.5","port":11010,"network":"office","secret":"op-secret","vip":"","protocol":"tcp"})";
    EXPECT_EQ(op({"--op", "connect", "--payload", base64Config(cfg)}), 0u);
    Json st = svc.call("status")["result"];
    // The controller address comes from a range reserved for documentation, so the test cannot
    // count on a finished connection. Either state shows that the service took the request.
    EXPECT_TRUE(st["state"] == "connecting" || st["state"] == "connected") << st.dump();
    // The space after the colon is significant: the payload has "network":"office" without one, so
    // a match means that the settings were parsed and written out again, not copied through.
    EXPECT_NE(Slurp(inst.file("config.json")).find("\"network\": \"office\""), std::string::npos);
    EXPECT_EQ(op({"--op", "disconnect"}), 0u);
    // The status is read once, without polling, so the service must already have left the
    // connection when the client exits with 0.
    EXPECT_EQ(svc.call("status")["result"]["state"], "disconnected");
}

// The window's hand-off, with this process as the window: the elevated copy fetches the
// configuration from the pipe, and the service gets the connect; input that is not a
// configuration ends the copy with 2.
TEST_F(OpModeTest, HandedOverConfigurationReachesTheService) {
    ConsoleService svc(inst);
    ASSERT_TRUE(svc.waitReady());
    ScopedEnv root(platform::kDataRootEnv, inst.dataDir());  // the copy inherits the window's variables
    ScopedEnv pipe(platform::kPipeNameEnv, inst.pipeName);
    const ipc::Config cfg{"203.0.113.5", 11010, "handed-over", "hand-off-secret", "", "udp"};
    struct Case {
        const char* name;
        std::string input;
        uint32_t code;
    } cases[] = {{"not a configuration", "{not json", 2u}, {"the configuration", ipc::Encode(cfg), 0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = ui::runElevatedHandoff(client, "--op connect", c.input);
        ASSERT_TRUE(started) << started.error().message;
        auto given = (*started)->deliver(std::chrono::seconds(60), {});
        EXPECT_TRUE(given) << given.error().message;
        EXPECT_EQ((*started)->waitExit(std::chrono::seconds(60)), std::optional<unsigned long>(c.code));
    }
    Json st = svc.call("status")["result"];
    EXPECT_TRUE(st["state"] == "connecting" || st["state"] == "connected") << st.dump();
    EXPECT_NE(Slurp(inst.file("config.json")).find("\"network\": \"handed-over\""), std::string::npos);
    EXPECT_EQ(op({"--op", "disconnect"}), 0u);
}

// Another program of the window's user can open the hand-off pipe (its DACL lets that user read):
// it is turned away unread, and the elevated copy, asking after it, still gets the line. The copy
// here is the probe, which says where it waits and asks only when the test lets it.
TEST(Handoff, AClientThatIsNotTheElevatedCopyGetsNothing) {
    TempDir dir;
    const std::string probe = dir.file("client_probe.exe");
    ASSERT_TRUE(CopyFileW(Widen(JoinPath({BinDir(), "client_probe.exe"})).c_str(), Widen(probe).c_str(), FALSE));
    const std::string line = R"({"network":"n","secret":"only-for-the-copy"})";
    auto started = ui::runElevatedHandoff(probe, "handoff-wait \"" + dir.path() + "\"", line);
    ASSERT_TRUE(started) << started.error().message;
    ui::PipeHandoff& handoff = **started;
    Result<void> given = Fail("not delivered");
    std::thread window([&] { given = handoff.deliver(std::chrono::seconds(120), {}); });

    ASSERT_TRUE(WaitForText(dir.file("handoff-cmdline"), handoff.pipeName()));
    const std::string cmdline = Slurp(dir.file("handoff-cmdline"));
    EXPECT_EQ(cmdline.find("only-for-the-copy"), std::string::npos) << cmdline;
    EXPECT_NE(cmdline.find("--payload-pipe " + handoff.pipeName()), std::string::npos) << cmdline;

    // This process is not the copy: let in, then disconnected before anything is written.
    UniqueHandle other(CreateFileW(Widen(handoff.pipeName()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED, nullptr));
    ASSERT_TRUE(other) << GetLastError();
    UniqueHandle readDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = readDone.get();
    char buf[256];
    DWORD got = 0;
    BOOL read = ReadFile(other.get(), buf, sizeof buf, &got, &ov);
    if (!read && GetLastError() == ERROR_IO_PENDING) {
        ASSERT_EQ(WaitForSingleObject(readDone.get(), 60000), WAIT_OBJECT_0) << "never turned away";
        read = GetOverlappedResult(other.get(), &ov, &got, FALSE);
    }
    const DWORD why = read ? ERROR_SUCCESS : GetLastError();
    EXPECT_EQ(got, 0u) << std::string(buf, got);
    EXPECT_TRUE(why == ERROR_PIPE_NOT_CONNECTED || why == ERROR_BROKEN_PIPE) << why;
    other.reset();

    WriteFile(dir.file("release-handoff"), "go");
    window.join();
    EXPECT_TRUE(given) << given.error().message;
    EXPECT_EQ(handoff.waitExit(std::chrono::seconds(60)), std::optional<unsigned long>(0));
    EXPECT_EQ(Slurp(dir.file("handoff-got")), line);
}

// The copy that ends without asking ends the window's wait at once, not after its bound.
TEST(Handoff, TheWaitEndsWhenTheElevatedCopyEnds) {
    TempDir dir;
    const std::string probe = dir.file("client_probe.exe");
    ASSERT_TRUE(CopyFileW(Widen(JoinPath({BinDir(), "client_probe.exe"})).c_str(), Widen(probe).c_str(), FALSE));
    auto started = ui::runElevatedHandoff(probe, "diag ended-unasked", "a line");
    ASSERT_TRUE(started) << started.error().message;
    auto given = (*started)->deliver(std::chrono::minutes(2), {});
    ASSERT_FALSE(given);
    EXPECT_EQ(given.error().message, "the program ended before it took its input");
    EXPECT_TRUE(WaitForText(dir.file("client.log"), " ended-unasked\n"));
}

// The scripted server holds the pipe name that the client will use and would answer any request
// with success. A client that skipped the check would therefore get a good result, and the
// assertion on r would fail.
TEST(ServerCheck, TokenNeverReachesAnUntrustedServer) {
    const std::string pipe = "\\\\.\\pipe\\" + UniqueName("brivel-squat");
    ScopedEnv env("BRIVEL_PIPE_NAME", pipe);
    ScriptedServer squatter(pipe, [](const std::string&) { return std::string("{\"id\":1,\"ok\":true}\n"); });
    ipcclient::SetServerCheck([](platform::Conn&) { return false; });  // a non-elevated or foreign owner
    auto r = ipcclient::Disconnect("the-token");
    // Put back before the assertions: ASSERT_FALSE leaves the function on failure, and a replaced
    // check would then stay in force for the later tests of this process.
    ipcclient::SetServerCheck(nullptr);
    ASSERT_FALSE(r);
    // The refused server is reported as a service that is not running, so callers need no separate
    // case for it.
    EXPECT_TRUE(ipcclient::IsNotRunning(r.error()));
    for (const auto& line : squatter.requests()) EXPECT_EQ(line.find("the-token"), std::string::npos);
    // The real check: under Wine every process is an elevated administrator.
    EXPECT_TRUE(*platform::ProcessIsPrivileged(GetCurrentProcessId()));
}

// Points the autostart functions at keys under a unique branch of HKEY_CURRENT_USER, so the user's
// real Run entry is not touched and the tests do not see each other's values. TearDown deletes the
// whole branch, including values added through setRaw.
class AutostartTest : public ::testing::Test {
protected:
    std::wstring base = L"Software\\BrivelTest\\" + Widen(UniqueName("autostart"));
    void SetUp() override { ui::SetAutostartKeys({base + L"\\Brivel", base + L"\\Run"}); }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
        ui::SetAutostartKeys({});
    }
    // Writes a value past the ui functions, to set up types and contents that they would not store
    // themselves. key is appended to base and so begins with a backslash; size is in bytes and,
    // for text, includes the terminator. A missing key is created.
    void setRaw(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY k = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, (base + key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr);
        RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(k);
    }
    // The ui functions run inside the test process here, so their log lies beside the test program
    // and not in a temporary folder.
    std::string clientLog() { return Slurp(JoinPath({BinDir(), "client.log"})); }
};

TEST_F(AutostartTest, PreferenceAndRunEntry) {
    EXPECT_TRUE(ui::autostartPref());  // no key: on
    // Setting the preference and changing the Run entry are two steps: applyAutostart() reads the
    // preference and then writes or removes the entry, so each change below is followed by a call
    // to it.
    ui::applyAutostart();
    auto [cmd, exists] = ui::runValue();
    ASSERT_TRUE(exists);
    EXPECT_EQ(cmd, ui::autostartCommand());
    // The command is built from the path of the running program, which here is the test binary.
    // The quote before --startup and the one checked at the front enclose the path, so that a
    // folder name with spaces stays one argument.
    EXPECT_TRUE(EndsWith(cmd, "client_shell_tests.exe\" --startup")) << cmd;
    EXPECT_EQ(cmd.front(), '"');

    ui::setAutostartPref(false);
    EXPECT_FALSE(ui::autostartPref());
    ui::applyAutostart();
    EXPECT_FALSE(ui::runValue().second);
    ui::setAutostartPref(true);
    ui::applyAutostart();
    EXPECT_TRUE(ui::runValue().second);

    // sizeof counts the bytes of the array: two wchar_t of two bytes, 4 in all, with the
    // terminator included as REG_SZ expects.
    const wchar_t sz[] = L"0";
    setRaw(L"\\Brivel", L"AutoStart", REG_SZ, sz, sizeof sz);
    EXPECT_TRUE(ui::autostartPref());  // a text value counts as on
    // Replaces the text value of the same name. A zero of eight bytes must be read as a number and
    // mean off, just like the value that the setter stores.
    const uint64_t zero = 0;
    setRaw(L"\\Brivel", L"AutoStart", REG_QWORD, &zero, sizeof zero);
    EXPECT_FALSE(ui::autostartPref());

    // "断线提醒" lives beside it, on until turned off.
    EXPECT_TRUE(ui::lostNoticePref());
    ui::setLostNoticePref(false);
    EXPECT_FALSE(ui::lostNoticePref());
    EXPECT_TRUE(ui::autostartPref() == false) << "one preference does not move the other";
    ui::setLostNoticePref(true);
    EXPECT_TRUE(ui::lostNoticePref());
}

TEST_F(AutostartTest, ExactEntryIsNotRewrittenAndAMovedOneIs) {
    const std::wstring other = L"\"C:\\old place\\BrivelClient.exe\" --startup";
    // The size is in bytes with the terminator: (characters + 1) times the two bytes of a wchar_t.
    setRaw(L"\\Run", L"BrivelClient", REG_SZ, other.c_str(), static_cast<DWORD>((other.size() + 1) * 2));
    ASSERT_TRUE(ui::writeRunValue());
    EXPECT_EQ(ui::runValue().first, ui::autostartCommand());
    // Now exact: make the key unwritable to show nothing is written again.
    HKEY k = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, (base + L"\\Run").c_str(), 0, KEY_ALL_ACCESS, &k);
    RegDeleteValueW(k, L"Marker");
    RegCloseKey(k);
    FILETIME before{}, after{};
    RegOpenKeyExW(HKEY_CURRENT_USER, (base + L"\\Run").c_str(), 0, KEY_QUERY_VALUE, &k);
    // Everything but the last argument is left out: only the time of the key's last write is
    // wanted. Setting a value moves that time even when the data stays the same, which comparing
    // the value's text could not show.
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &before);
    RegCloseKey(k);
    Sleep(20);  // let the clock move, so a write would show in the key's time stamp
    ASSERT_TRUE(ui::writeRunValue());
    RegOpenKeyExW(HKEY_CURRENT_USER, (base + L"\\Run").c_str(), 0, KEY_QUERY_VALUE, &k);
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &after);
    RegCloseKey(k);
    // 0 means equal times, so the second writeRunValue() saw the exact command and left the key
    // alone.
    EXPECT_EQ(CompareFileTime(&before, &after), 0);
}

TEST_F(AutostartTest, RemovingAMissingEntryLogsNothing) {
    // The unrelated value makes the Run key exist, so the case tested is a missing entry and not a
    // missing key. The 4 bytes are one character and its terminator.
    setRaw(L"\\Run", L"Other", REG_SZ, L"x", 4);
    // The log is shared with other tests in this program, so it is compared before and after
    // instead of being expected empty.
    const std::string before = clientLog();
    ui::removeRunValue();
    EXPECT_EQ(clientLog(), before);
}

class FindSvcTest : public ::testing::Test {
protected:
    TempDir root;
    std::string clientDir = root.file("client");
    // The Program Files candidate comes from the known folder, the same for every process: the real
    // one of this throwaway prefix is used and cleaned up. The data root is the test's own.
    std::string programFiles = platform::KnownFolderPath(platform::KnownFolder::ProgramFiles);
    std::string programData = root.file("pd");
    void SetUp() override {
        for (const auto& d : {clientDir, programFiles + "\\Brivel", programData + "\\Brivel"})
            ASSERT_TRUE(platform::CreateDirectories(d));
        IgnoreError(platform::RemoveFile(programFiles + "\\Brivel\\BrivelSvc.exe"),
                    "left by an earlier test, if at all");
        CopyFileW(Widen(JoinPath({BinDir(), "client_probe.exe"})).c_str(),
                  Widen(JoinPath({clientDir, "client_probe.exe"})).c_str(), FALSE);
    }
    void TearDown() override {
        IgnoreError(platform::RemoveFile(programFiles + "\\Brivel\\BrivelSvc.exe"), "not every test puts one there");
    }
    std::string find() { return findFrom(clientDir); }
    std::string findFrom(const std::string& dir) {
        CopyFileW(Widen(JoinPath({BinDir(), "client_probe.exe"})).c_str(),
                  Widen(JoinPath({dir, "client_probe.exe"})).c_str(), FALSE);
        return TrimSpaceCopy(RunProgram(JoinPath({dir, "client_probe.exe"}), {"findsvc"},
                                        {{"BRIVEL_DATA_ROOT", programData + "\\Brivel"}})
                                 .out);
    }
};

TEST_F(FindSvcTest, DirectoryCases) {
    EXPECT_EQ(find(), "error 找不到 BrivelSvc.exe(请把服务程序和客户端放在同一目录)");
    // The data folder holds data: a program put there is never started elevated.
    WriteFile(programData + "\\Brivel\\BrivelSvc.exe", "x");
    EXPECT_EQ(find(), "error 找不到 BrivelSvc.exe(请把服务程序和客户端放在同一目录)");
    WriteFile(programFiles + "\\Brivel\\BrivelSvc.exe", "x");
    EXPECT_EQ(find(), "found " + programFiles + "\\Brivel\\BrivelSvc.exe");
    WriteFile(clientDir + "\\BrivelSvc.exe", "");  // beside the client wins, even empty
    EXPECT_EQ(find(), "found " + clientDir + "\\BrivelSvc.exe");
}

TEST_F(FindSvcTest, PatternPassTakesTheFirstNonEmptyInNameOrder) {
    // Unlike the exact name, which wins even when empty, a file found by pattern must have
    // content. With this one alone the search still fails.
    WriteFile(clientDir + "\\BrivelSvc-old.exe", "");
    EXPECT_EQ(find(), "error 找不到 BrivelSvc.exe(请把服务程序和客户端放在同一目录)");
    WriteFile(clientDir + "\\BrivelSvc-new.exe", "x");
    WriteFile(clientDir + "\\BrivelSvc-zzz.exe", "x");
    WriteFile(clientDir + "\\BrivelSvcdir.exe.bak", "x");
    // Both -new and -zzz have content, and -new comes first by name. The empty -old lies between
    // them and does not count.
    EXPECT_EQ(find(), "found " + clientDir + "\\BrivelSvc-new.exe");
}

// A client started through a link (say a user's junction to Program Files) finds a service program
// beside it only by the path it was started by, which the link's owner may point elsewhere later:
// refused. The same folder by its own path is fine.
TEST_F(FindSvcTest, ACandidateBehindALinkIsRefused) {
    const std::string links = platform::GetEnv("BRIVEL_TEST_LINKS");
    if (links.empty()) GTEST_SKIP() << "BRIVEL_TEST_LINKS not set (the ctest fixture makes it)";
    const std::string real = JoinPath({links, "real"}), linked = JoinPath({links, "linked"});
    WriteFile(JoinPath({real, "BrivelSvc.exe"}), "x");
    EXPECT_EQ(findFrom(linked), "error " + JoinPath({linked, "BrivelSvc.exe"}) +
                                    " 所在目录普通用户也能改写, 不能以管理员身份运行(请用安装程序装到 Program Files)");
    EXPECT_NE(Slurp(JoinPath({real, "client.log"})).find(JoinPath({linked}) + ": a link"), std::string::npos)
        << Slurp(JoinPath({real, "client.log"}));
    EXPECT_EQ(findFrom(real), "found " + JoinPath({real, "BrivelSvc.exe"}));
}

// Where the registered service runs from is a candidate too (an installation made elsewhere than
// beside this client or under Program Files), judged like the others.
TEST_F(FindSvcTest, TheRegisteredServicesFolder) {
    const std::string registered = root.file("registered");
    ASSERT_TRUE(platform::CreateDirectories(registered));
    WriteFile(JoinPath({registered, "BrivelSvc.exe"}), "x");
    win32::UniqueScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(scm);
    ASSERT_FALSE(win32::UniqueScHandle(OpenServiceW(scm.get(), L"BrivelSvc", SERVICE_QUERY_STATUS)))
        << "a BrivelSvc service is registered already";
    const std::wstring image = Widen("\"" + JoinPath({registered, "BrivelSvc.exe"}) + "\" --from-test");
    win32::UniqueScHandle service(CreateServiceW(scm.get(), L"BrivelSvc", L"Brivel test", SERVICE_ALL_ACCESS,
                                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                                 image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service) << GetLastError();
    ScopeExit remove([&] { DeleteService(service.get()); });
    EXPECT_EQ(find(), "found " + JoinPath({registered, "BrivelSvc.exe"}));
}

TEST(CrashGuard, FaultsReachingTheEntryArePanicRecordsWithAStackTrace) {
    TempDir dir;
    const std::string probe = dir.file("client_probe.exe");
    CopyFileW(Widen(JoinPath({BinDir(), "client_probe.exe"})).c_str(), Widen(probe).c_str(), FALSE);
    // The probe has no plain return of 2 for its crash commands: had the bad write gone through,
    // the code would be 0. A 2 therefore comes from the guard.
    EXPECT_EQ(RunProgram(probe, {"crash-av"}).code, 2u);
    std::string log = Slurp(dir.file("client-crash.log"));
    // 0xc0000005 is the Windows code for an access violation. The next two checks want a numbered
    // first frame and an address given as module plus offset.
    EXPECT_NE(log.find(" PANIC: exception 0xc0000005"), std::string::npos) << log;
    EXPECT_NE(log.find("#0 0x"), std::string::npos);
    EXPECT_NE(log.find("client_probe.exe+0x"), std::string::npos);
    EXPECT_EQ(RunProgram(probe, {"crash-throw"}).code, 2u);
    log = Slurp(dir.file("client-crash.log"));
    EXPECT_NE(log.find(" PANIC: forced failure\n"), std::string::npos) << log;
    EXPECT_EQ(RunProgram(probe, {"diag", "hello"}).code, 0u);
    EXPECT_NE(Slurp(dir.file("client.log")).find(" hello\n"), std::string::npos);
}

// An exception here starts inside a window procedure or a posted call, beneath the message loop.
// The probe also queues exit(0), so a swallowed exception would end the run with 0 and not 2.
TEST(CrashGuard, AThrowingWindowHandlerOrPostedCallEndsTheProgram) {
    TempDir dir;
    const std::string probe = dir.file("client_probe.exe");
    CopyFileW(Widen(JoinPath({BinDir(), "client_probe.exe"})).c_str(), Widen(probe).c_str(), FALSE);
    for (const auto& [cmd, what] : {std::pair<std::string, std::string>{"crash-handler", "handler failure"},
                                    {"crash-posted", "posted failure"}}) {
        EXPECT_EQ(RunProgram(probe, {cmd}).code, 2u) << cmd;
        const std::string log = Slurp(dir.file("client-crash.log"));
        // Both rounds share one folder and log, so the search is for the round's own message; a
        // record from the first cannot satisfy the second.
        EXPECT_NE(log.find(" PANIC: " + what + "\n"), std::string::npos) << log;
    }
}

TEST(ClientLogs, BesideTheProgramWhenItsFolderTakesThemElseInLocalAppData) {
    TempDir dir;
    const std::string probe = dir.file("client_probe.exe");
    CopyFileW(Widen(JoinPath({BinDir(), "client_probe.exe"})).c_str(), Widen(probe).c_str(), FALSE);
    const std::string appData = dir.file("appdata");
    ASSERT_TRUE(platform::CreateDirectories(appData));
    // Passed from the first run on, so that run shows that the program's own folder is preferred
    // even when the other place is available.
    const std::vector<std::pair<std::string, std::string>> env = {{"LOCALAPPDATA", appData}};
    EXPECT_EQ(RunProgram(probe, {"diag", "beside"}, env).code, 0u);
    EXPECT_NE(Slurp(dir.file("client.log")).find(" beside\n"), std::string::npos);

    // The program's folder cannot take the logs (Wine runs everyone as an administrator, so the
    // names are taken by folders instead of being denied): the lines go to %LOCALAPPDATA%\Brivel.
    ASSERT_TRUE(platform::RemoveFile(dir.file("client.log")));
    ASSERT_TRUE(platform::CreateDirectories(dir.file("client.log")));
    ASSERT_TRUE(platform::CreateDirectories(dir.file("client-crash.log")));
    EXPECT_EQ(RunProgram(probe, {"diag", "moved"}, env).code, 0u);
    EXPECT_NE(Slurp(appData + "\\Brivel\\client.log").find(" moved\n"), std::string::npos);
    EXPECT_EQ(RunProgram(probe, {"crash-throw"}, env).code, 2u);
    EXPECT_NE(Slurp(appData + "\\Brivel\\client-crash.log").find(" PANIC: forced failure\n"), std::string::npos);
}

}  // namespace
}  // namespace brivel::testing

namespace brivel::testing {
namespace {

// Runs the probe from dir and returns its trimmed output; the exit code is dropped, so callers
// judge by the text. Files put in dir stay between calls, which is how a test changes what the
// next run finds.
std::string probeIn(TempDir& dir, std::vector<std::string> args) {
    const std::string probe = dir.file("client_probe.exe");
    CopyFileW(Widen(JoinPath({BinDir(), "client_probe.exe"})).c_str(), Widen(probe).c_str(), FALSE);
    return TrimSpaceCopy(RunProgram(probe, std::move(args)).out);
}

TEST(AppIcon, FileThenOwnIconThenShell32) {
    TempDir dir;
    EXPECT_EQ(probeIn(dir, {"icon"}), "exe");  // the executable's own first icon
    ASSERT_TRUE(CopyFileW(Widen(JoinPath({BinDir(), "..", "cmd", "app.ico"})).c_str(),
                          Widen(dir.file("app.ico")).c_str(), FALSE));
    // The executable still has its own icon, so this answer shows that app.ico beside the program
    // is tried first.
    EXPECT_EQ(probeIn(dir, {"icon"}), "file");
    ASSERT_TRUE(platform::RemoveFile(dir.file("app.ico")));
    ASSERT_TRUE(platform::CreateDirectories(dir.file("app.ico")));  // a directory of that name: not an icon
    EXPECT_EQ(probeIn(dir, {"icon"}), "exe");
}

TEST(Elevation, RunElevatedStartsTheProgram) {
    TempDir dir;
    // Wine asks nobody: "runas" just runs the program, in its own directory.
    EXPECT_EQ(probeIn(dir, {"elevate", dir.file("client_probe.exe"), "diag elevated-run"}), "ok");
    // The line is written by a second process, and "ok" does not say that it has finished, so the
    // log is polled instead of read once.
    EXPECT_TRUE(WaitForText(dir.file("client.log"), " elevated-run\n"));
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(probeIn(dir, {"elevate", dir.file("missing.exe"), ""}).rfind("error ", 0), 0u);
}

// The client's own resources: the manifest, the seven-size icon group, the version.
TEST(Resources, ManifestIconGroupAndVersion) {
    const std::wstring exe = Widen(JoinPath({BinDir(), "BrivelClient.exe"}));
    HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(m);
    HRSRC res = FindResourceW(m, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_TRUE(res);
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(m, res))), SizeofResource(m, res));
    for (const char* part :
         {"name=\"Brivel.Client\"", "version=\"1.0.0.0\"", "<description>Brivel Client</description>",
          "level=\"asInvoker\" uiAccess=\"false\"", "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"",
          "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", ">true</dpiAware>",
          ">PerMonitorV2, PerMonitor</dpiAwareness>"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;

    HRSRC group = FindResourceW(m, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_TRUE(group);
    const auto* dir = static_cast<const uint8_t*>(LockResource(LoadResource(m, group)));
    const uint16_t count = dir[4] | (dir[5] << 8);
    ASSERT_EQ(count, 7);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        const int w = dir[6 + i * 14];
        sizes.push_back(w == 0 ? 256 : w);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
    FreeLibrary(m);

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    wchar_t* product = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\ProductName",
                               reinterpret_cast<void**>(&product), &len));
    EXPECT_EQ(std::wstring(product), L"Brivel Client");
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwProductVersionMS, static_cast<DWORD>((0 << 16) | 5));
    EXPECT_EQ(fixed->dwProductVersionLS, static_cast<DWORD>(10 << 16));
}

// The tray's four variants in the client's resources, for a light and for a dark taskbar, at every
// size the tray asks for: the state's dot in the lower right over a ring of the taskbar's colour,
// the violet mark in the upper left.
TEST(Resources, TrayVariantsCarryTheirStateDot) {
    const std::wstring exe = Widen(JoinPath({BinDir(), "BrivelClient.exe"}));
    HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(m);
    const struct {
        int id;
        COLORREF dot;
        COLORREF ring;
    } variants[] = {{BRIVEL_IDI_TRAY_CONNECTED, RGB(0x34, 0xD3, 0x99), RGB(0xFF, 0xFF, 0xFF)},
                    {BRIVEL_IDI_TRAY_CONNECTING, RGB(0xFB, 0xBF, 0x24), RGB(0xFF, 0xFF, 0xFF)},
                    {BRIVEL_IDI_TRAY_ERROR, RGB(0xFF, 0x6B, 0x6B), RGB(0xFF, 0xFF, 0xFF)},
                    {BRIVEL_IDI_TRAY_DISCONNECTED, RGB(0x9C, 0xA3, 0xAF), RGB(0xFF, 0xFF, 0xFF)},
                    {BRIVEL_IDI_TRAY_CONNECTED_DARK, RGB(0x34, 0xD3, 0x99), RGB(0x20, 0x20, 0x20)},
                    {BRIVEL_IDI_TRAY_CONNECTING_DARK, RGB(0xFB, 0xBF, 0x24), RGB(0x20, 0x20, 0x20)},
                    {BRIVEL_IDI_TRAY_ERROR_DARK, RGB(0xFF, 0x6B, 0x6B), RGB(0x20, 0x20, 0x20)},
                    {BRIVEL_IDI_TRAY_DISCONNECTED_DARK, RGB(0x9C, 0xA3, 0xAF), RGB(0x20, 0x20, 0x20)}};
    auto alike = [](COLORREF a, COLORREF b) {
        return std::abs(GetRValue(a) - GetRValue(b)) <= 24 && std::abs(GetGValue(a) - GetGValue(b)) <= 24 &&
               std::abs(GetBValue(a) - GetBValue(b)) <= 24;
    };
    for (const auto& v : variants) {
        for (const int size : {16, 20, 24, 32}) {
            SCOPED_TRACE(std::to_string(v.id) + " at " + std::to_string(size));
            HICON icon = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCEW(v.id), IMAGE_ICON, size, size, 0));
            ASSERT_TRUE(icon);
            HDC dc = CreateCompatibleDC(nullptr);
            HBITMAP bmp = CreateCompatibleBitmap(GetDC(nullptr), size, size);
            HGDIOBJ old = SelectObject(dc, bmp);
            RECT all{0, 0, size, size};
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL));
            const int c = size * 74 / 100;  // the dot's centre
            EXPECT_TRUE(alike(GetPixel(dc, c, c), v.dot)) << std::hex << GetPixel(dc, c, c);
            const COLORREF mark = GetPixel(dc, size / 8, size / 2);  // gradient, left of the mark
            EXPECT_GT(GetBValue(mark), GetGValue(mark) + 60) << std::hex << mark;
            if (size == 32) {  // the ring is a pixel and a half wide at 16 px: judged where it is whole
                EXPECT_TRUE(alike(GetPixel(dc, 23, 14), v.ring)) << std::hex << GetPixel(dc, 23, 14);
            }
            SelectObject(dc, old);
            DeleteObject(bmp);
            DeleteDC(dc);
            DestroyIcon(icon);
        }
    }
    FreeLibrary(m);
}

// Windows' look settings as the window reads them, from scratch keys laid out as Windows' own.
TEST_F(AutostartTest, SystemLookAndTheUsersChoiceOfLook) {
    ui::SetSystemLookKeys({base + L"\\Personalize", base + L"\\Accessibility"});
    ScopeExit restore([] { ui::SetSystemLookKeys({}); });

    ui::SystemLook look = ui::readSystemLook();  // nothing set: a system without the settings
    EXPECT_FALSE(look.appsUseLightTheme.has_value());
    EXPECT_FALSE(look.systemUsesLightTheme.has_value());
    EXPECT_EQ(ui::ResolveLook(ui::AppearanceChoice::FollowSystem, look), ui::Look::Light);
    EXPECT_EQ(ui::readTextScalePercent(), 100);

    const DWORD zero = 0, one = 1;
    setRaw(L"\\Personalize", L"AppsUseLightTheme", REG_DWORD, &zero, sizeof zero);
    setRaw(L"\\Personalize", L"SystemUsesLightTheme", REG_DWORD, &one, sizeof one);
    look = ui::readSystemLook();
    EXPECT_EQ(look.appsUseLightTheme, 0u);
    EXPECT_TRUE(ui::TaskbarIsLight(look));
    EXPECT_EQ(ui::ResolveLook(ui::AppearanceChoice::FollowSystem, look), ui::Look::Dark);
    const wchar_t text[] = L"0";  // not a DWORD: Windows would not read it either
    setRaw(L"\\Personalize", L"AppsUseLightTheme", REG_SZ, text, sizeof text);
    EXPECT_FALSE(ui::readSystemLook().appsUseLightTheme.has_value());

    for (const auto& [stored, want] : {std::pair<DWORD, int>{150, 150}, {225, 225}, {300, 100}, {90, 100}}) {
        setRaw(L"\\Accessibility", L"TextScaleFactor", REG_DWORD, &stored, sizeof stored);
        EXPECT_EQ(ui::readTextScalePercent(), want) << stored;
    }

    EXPECT_EQ(ui::appearancePref(), ui::AppearanceChoice::FollowSystem);
    ui::setAppearancePref(ui::AppearanceChoice::Dark);
    EXPECT_EQ(ui::appearancePref(), ui::AppearanceChoice::Dark);
    const DWORD unknown = 9;
    setRaw(L"\\Brivel", L"Appearance", REG_DWORD, &unknown, sizeof unknown);
    EXPECT_EQ(ui::appearancePref(), ui::AppearanceChoice::FollowSystem);
    EXPECT_TRUE(ui::autostartPref()) << "the look's choice does not move another preference";

    EXPECT_TRUE(ui::SettingChangeMayChangeLook(0, L"ImmersiveColorSet"));
    EXPECT_TRUE(ui::SettingChangeMayChangeLook(SPI_SETHIGHCONTRAST, L""));
    EXPECT_FALSE(ui::SettingChangeMayChangeLook(0, L"Environment"));
    EXPECT_FALSE(ui::SettingChangeMayChangeLook(SPI_SETDESKWALLPAPER, L""));
}

}  // namespace
}  // namespace brivel::testing
