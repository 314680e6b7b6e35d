// The Win32 platform layer: pipe security and ownership of the name, argument passing, errors.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/fs.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "svc/ipcserver.h"
#include "support/harness.h"

namespace brivel::testing {
namespace {

std::string pipeDacl(const std::string& name) {
    HANDLE h = CreateFileW(win32::Widen(name).c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "open failed " + std::to_string(GetLastError());
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD err = GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                      nullptr, &sd);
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

TEST(Pipe, SecondListenerOnTheSameNameFails) {
    const std::string name = "\\\\.\\pipe\\" + UniqueName("brivel-dup");
    auto first = platform::Listen(name, {});
    ASSERT_TRUE(first);
    std::thread acceptor([&] { (void)(*first)->accept(); });
    auto second = platform::Listen(name, {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "open " + name + ": " + platform::OsErrorText(ERROR_ACCESS_DENIED));
    (*first)->close();
    acceptor.join();
}

TEST(Pipe, DialTimesOutWhenNobodyListens) {
    auto c = platform::Dial("\\\\.\\pipe\\" + UniqueName("brivel-none"), std::chrono::milliseconds(300));
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message, "i/o timeout");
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
