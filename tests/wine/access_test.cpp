// Would Windows grant what the programs ask for? Wine grants every open and runs everything as an
// elevated administrator, but its AccessCheck follows Windows' algorithm: each object's security
// descriptor is checked here against a standard user's and an elevated administrator's token with
// exactly the masks of the access table (platform/access_win32.h).
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <thread>
#include <vector>

#include "ipc/contract.h"
#include "platform/access_win32.h"
#include "platform/fs.h"
#include "platform/handoff_win32.h"
#include "platform/identity.h"
#include "platform/locations.h"
#include "platform/pipe.h"
#include "platform/security_win32.h"
#include "platform/win32_util.h"
#include "support/harness.h"
#include "svc/config.h"
#include "svc/ipcserver.h"
#include "svc/paths.h"
#include "svc/token.h"
#include "ui/opmode.h"
#include "ui/single_instance.h"

namespace brivel::testing {
namespace {

using win32::UniqueHandle;
using win32::UniqueLocal;
using win32::Widen;
namespace access = platform::access;

constexpr GENERIC_MAPPING kFileMapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
constexpr GENERIC_MAPPING kScmMapping{
    STANDARD_RIGHTS_READ | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS,
    STANDARD_RIGHTS_WRITE | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG,
    STANDARD_RIGHTS_EXECUTE | SC_MANAGER_CONNECT | SC_MANAGER_LOCK, SC_MANAGER_ALL_ACCESS};
constexpr GENERIC_MAPPING kServiceMapping{
    STANDARD_RIGHTS_READ | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
        SERVICE_ENUMERATE_DEPENDENTS,
    STANDARD_RIGHTS_WRITE | SERVICE_CHANGE_CONFIG,
    STANDARD_RIGHTS_EXECUTE | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL,
    SERVICE_ALL_ACCESS};
constexpr GENERIC_MAPPING kProcessMapping{
    STANDARD_RIGHTS_READ | PROCESS_VM_READ | PROCESS_QUERY_INFORMATION,
    STANDARD_RIGHTS_WRITE | PROCESS_CREATE_PROCESS | PROCESS_CREATE_THREAD | PROCESS_VM_OPERATION | PROCESS_VM_WRITE |
        PROCESS_DUP_HANDLE | PROCESS_SET_INFORMATION | PROCESS_SET_QUOTA | PROCESS_SUSPEND_RESUME,
    STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, PROCESS_ALL_ACCESS};
constexpr GENERIC_MAPPING kTokenMapping{TOKEN_READ, TOKEN_WRITE, TOKEN_EXECUTE, TOKEN_ALL_ACCESS};
constexpr GENERIC_MAPPING kKeyMapping{KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};

// Descriptors that Windows itself puts on objects the programs open. AccessCheck needs an owner
// and a group; they play no part in these decisions.
//
// The service control manager, as `sc sdshow scmanager` prints it on Windows 10 and 11.
constexpr const char* kScmSddl =
    "O:SYG:SYD:(A;;CC;;;AU)(A;;CCLCRPRC;;;IU)(A;;CCLCRPRC;;;SU)(A;;CCLCRPWPRC;;;SY)(A;;KA;;;BA)(A;;CC;;;AC)";
// A service that CreateService registered without a descriptor of its own (`sc sdshow BrivelSvc`).
constexpr const char* kServiceSddl =
    "O:SYG:SYD:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)"
    "(A;;CCLCSWLOCRRC;;;SU)";
// Objects a LocalSystem service creates, its process and its token among them, get the default
// DACL of the LocalSystem token (TokenDefaultDacl): SYSTEM all, Administrators read, execute and
// read-control. For a token that is TOKEN_QUERY and READ_CONTROL; for a process, among others,
// PROCESS_QUERY_LIMITED_INFORMATION (which, unlike the generic-read rights, the process's
// integrity label does not withhold from a lower level).
constexpr const char* kLocalSystemObjectSddl = "O:SYG:SYD:(A;;GA;;;SY)(A;;GRGXRC;;;BA)";
// HKLM\SYSTEM\CurrentControlSet\Services\BrivelSvc: what every service key inherits from the
// Services key on Windows 10 and 11 (Users read, Administrators and SYSTEM full control).
constexpr const char* kServiceKeySddl = "O:SYG:SYD:AI(A;ID;KR;;;BU)(A;ID;KA;;;BA)(A;ID;KA;;;SY)(A;ID;KR;;;AC)";

UniqueHandle impersonationCopy(HANDLE primary) {
    UniqueHandle imp;
    if (!DuplicateToken(primary, SecurityIdentification, imp.put())) return {};
    return imp;
}

// What an interactive user without administrator rights holds: UAC's filtered token keeps
// Administrators only as a deny-only group and drops the powerful privileges.
UniqueHandle standardUserToken() {
    UniqueHandle self;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, self.put()))
        return {};
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD len = sizeof admins;
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &len);
    SID_AND_ATTRIBUTES deny{admins, 0};
    UniqueHandle restricted;
    if (!CreateRestrictedToken(self.get(), DISABLE_MAX_PRIVILEGE, 1, &deny, 0, nullptr, 0, nullptr, restricted.put()))
        return {};
    return impersonationCopy(restricted.get());
}

// This process's own token: under Wine an elevated administrator.
UniqueHandle elevatedAdminToken() {
    UniqueHandle self;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, self.put())) return {};
    return impersonationCopy(self.get());
}

// "granted" or "denied", or why the check could not be made.
std::string decide(PSECURITY_DESCRIPTOR sd, HANDLE token, DWORD mask, GENERIC_MAPPING mapping) {
    MapGenericMask(&mask, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesLen = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (!AccessCheck(sd, token, mask, &mapping, &privileges, &privilegesLen, &granted, &status))
        return "AccessCheck failed: " + std::to_string(GetLastError());
    return status ? "granted" : "denied";
}

std::string decide(const std::string& sddl, HANDLE token, DWORD mask, const GENERIC_MAPPING& mapping) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Widen(sddl).c_str(), SDDL_REVISION_1, &raw, nullptr))
        return "bad SDDL " + sddl;
    UniqueLocal hold(raw);
    return decide(raw, token, mask, mapping);
}

// A token's user as an SID string; empty when it cannot be read.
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

class AccessTest : public ::testing::Test {
protected:
    UniqueHandle standardUser = standardUserToken();
    UniqueHandle admin = elevatedAdminToken();
    // LocalSystem's token holds SYSTEM as its user and Administrators as a group. No test can hold
    // one, so it is modelled by the administrator's token with the descriptor's SYSTEM entries
    // given to that token's user: what SYSTEM is granted, by its own entries or as an
    // administrator, this token is granted.
    std::string decideAsLocalSystem(std::string sddl, DWORD mask, const GENERIC_MAPPING& mapping) {
        const std::string self = userSidOf(admin.get());
        for (size_t at = sddl.find(";;;SY)"); at != std::string::npos; at = sddl.find(";;;SY)", at + 1))
            sddl.replace(at, 6, ";;;" + self + ")");
        return decide(sddl, admin.get(), mask, mapping);
    }
    void SetUp() override {
        ASSERT_TRUE(standardUser);
        ASSERT_TRUE(admin);
    }
};

TEST_F(AccessTest, TheTwoCallersAreWhatTheySayTheyAre) {
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD len = sizeof admins;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &len));
    BOOL member = TRUE;
    ASSERT_TRUE(CheckTokenMembership(standardUser.get(), admins, &member));
    EXPECT_FALSE(member);
    ASSERT_TRUE(CheckTokenMembership(admin.get(), admins, &member));
    EXPECT_TRUE(member);
    // The same rule the client applies to a console-run server: this process counts as privileged.
    auto privileged = platform::ProcessIsPrivileged(GetCurrentProcessId());
    ASSERT_TRUE(privileged) << privileged.error().message;
    EXPECT_TRUE(*privileged);
}

// The live pipe's descriptor, as the service creates it.
TEST_F(AccessTest, PipeAStandardUserConnectsWithTheClientsMaskAndCannotAddAnInstance) {
    const std::string name = "\\\\.\\pipe\\" + UniqueName("brivel-access");
    platform::ListenOptions opts;
    opts.sddl = svc::kServicePipeSddl;
    auto listener = platform::Listen(name, opts);
    ASSERT_TRUE(listener) << listener.error().message;
    UniqueHandle probe(CreateFileW(Widen(name).c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(probe) << GetLastError();
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(probe.get(), SE_KERNEL_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    UniqueLocal hold(sd);

    EXPECT_EQ(decide(sd, standardUser.get(), access::kPipeClient, kFileMapping), "granted");
    EXPECT_EQ(decide(sd, admin.get(), access::kPipeClient, kFileMapping), "granted");
    // What the client used to ask for: FILE_GENERIC_WRITE holds FILE_APPEND_DATA, the bit of
    // FILE_CREATE_PIPE_INSTANCE, so a standard user's window could not reach the service at all.
    EXPECT_EQ(decide(sd, standardUser.get(), GENERIC_READ | GENERIC_WRITE, kFileMapping), "denied");
    EXPECT_EQ(decide(sd, standardUser.get(), FILE_CREATE_PIPE_INSTANCE, kFileMapping), "denied");
    EXPECT_EQ(decide(sd, admin.get(), FILE_CREATE_PIPE_INSTANCE, kFileMapping), "granted");
}

// A descriptor as SDDL text; empty when it cannot be had.
std::string sddlOf(PSECURITY_DESCRIPTOR sd) {
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &text, nullptr))
        return {};
    UniqueLocal hold(text);
    return win32::Narrow(text);
}

// The window's hand-off pipe, as the platform layer makes it. Its user (the standard user's token
// is this account without its administrator rights) and an elevated administrator read it with
// the elevated copy's mask; nobody may write to it or add an instance (the window's own server end
// is made, not opened). The same pipe made by another account: a standard user reads nothing of
// it, an administrator (the prompt took another account's credentials) still reads it.
TEST_F(AccessTest, HandoffPipeTheWindowsUserAndAdministratorsReadItNobodyAddsAnInstance) {
    auto pipe = platform::HandoffPipe::Create(std::string(ui::kHandoffPipePrefix));
    ASSERT_TRUE(pipe) << pipe.error().message;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe->handle(), SE_KERNEL_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    UniqueLocal hold(sd);
    const std::string self = userSidOf(standardUser.get());
    std::string others = sddlOf(sd);
    ASSERT_NE(others.find("(A;;FR;;;" + self + ")"), std::string::npos) << others;
    for (size_t at = others.find(self); at != std::string::npos; at = others.find(self, at + 1))
        others.replace(at, self.size(), "S-1-5-21-1004336348-1177238915-682003330-1001");

    EXPECT_EQ(decide(sd, standardUser.get(), access::kHandoffClient, kFileMapping), "granted");
    EXPECT_EQ(decide(sd, admin.get(), access::kHandoffClient, kFileMapping), "granted");
    EXPECT_EQ(decide(others, standardUser.get(), access::kHandoffClient, kFileMapping), "denied");
    EXPECT_EQ(decide(others, admin.get(), access::kHandoffClient, kFileMapping), "granted");
    for (const DWORD mask : {DWORD{FILE_CREATE_PIPE_INSTANCE}, DWORD{FILE_WRITE_DATA}, access::kPipeClient}) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(decide(sd, standardUser.get(), mask, kFileMapping), "denied");
        EXPECT_EQ(decide(sd, admin.get(), mask, kFileMapping), "denied");
    }
}

constexpr GENERIC_MAPPING kMutexMapping{STANDARD_RIGHTS_READ | MUTANT_QUERY_STATE, STANDARD_RIGHTS_WRITE,
                                        STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, MUTANT_ALL_ACCESS};

// The window's claim on the user's place in the session: the user opens the one an earlier start
// made, elevated or not; a mutex of that name made for another account is refused, and ours is
// refused to the other account.
TEST_F(AccessTest, InstanceClaimTheUsersOwnCopiesOpenItNoOtherAccount) {
    const std::string self = userSidOf(standardUser.get());
    ASSERT_FALSE(self.empty());
    const std::string mine = ui::instanceMutexSddl(self);
    const std::string others = ui::instanceMutexSddl("S-1-5-21-1004336348-1177238915-682003330-1001");
    EXPECT_EQ(decide(mine, standardUser.get(), access::kInstanceMutex, kMutexMapping), "granted");
    EXPECT_EQ(decide(mine, admin.get(), access::kInstanceMutex, kMutexMapping), "granted");
    EXPECT_EQ(decide(others, standardUser.get(), access::kInstanceMutex, kMutexMapping), "denied");
    EXPECT_EQ(decide(others, admin.get(), access::kInstanceMutex, kMutexMapping), "denied");
    // The name: the user's, and the test pipe's only where one is in use.
    EXPECT_EQ(ui::InstanceClaim::nameFor(self, ipc::kPipeName), "Brivel.Client." + self);
    EXPECT_EQ(ui::InstanceClaim::nameFor(self, R"(\\.\pipe\brivel-test-7)"),
              "Brivel.Client." + self + ".//./pipe/brivel-test-7");
}

// Wine keeps no descriptor on files and folders, so these are the descriptors the code passes at
// creation, as the platform layer reports them.
TEST_F(AccessTest, DataFilesTheTokenAndTheConfigurationAreForAdministratorsOnly) {
    TempDir dir;
    ScopedEnv root(platform::kDataRootEnv, dir.file("Brivel"));
    std::map<std::string, std::string> created;
    // The first descriptor each is given is its creation's (under Wine, which reads none back,
    // later passes put the access list alone on it again).
    platform::SetSecurityObserver(
        [&](const std::string& path, const std::string& sddl) { created.emplace(path, sddl); });
    ASSERT_TRUE(svc::EnsureDirs());
    ASSERT_TRUE(svc::EnsureToken());
    ASSERT_TRUE(svc::SaveConfig(ipc::Config{"203.0.113.5", 11010, "office", "a secret", "", "kcp"}));
    platform::SetSecurityObserver(nullptr);
    // Each is created with an explicit owner (the Administrators group here, an elevated
    // administrator; SYSTEM for the service): AccessCheck gets a group beside it.
    auto sddlOf = [&](const std::string& path) {
        const std::string& made = created[path];
        EXPECT_EQ(made.rfind("O:BAD:", 0), 0u) << path << ": " << made;
        return made.substr(0, 4) + "G:SY" + made.substr(4);
    };
    ASSERT_TRUE(created.count(svc::ProgramDataDir()));
    ASSERT_TRUE(created.count(svc::LogDir()));
    ASSERT_TRUE(created.count(svc::TokenPath()));
    ASSERT_TRUE(created.count(svc::ConfigPath() + ".tmp"));  // renamed onto config.json, descriptor and all

    const DWORD createInFolder = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
    for (const std::string& folder : {svc::ProgramDataDir(), svc::LogDir()}) {
        EXPECT_EQ(decide(sddlOf(folder), standardUser.get(), FILE_ADD_FILE, kFileMapping), "denied") << folder;
        EXPECT_EQ(decide(sddlOf(folder), standardUser.get(), FILE_ADD_SUBDIRECTORY, kFileMapping), "denied") << folder;
        EXPECT_EQ(decide(sddlOf(folder), standardUser.get(), FILE_DELETE_CHILD, kFileMapping), "denied") << folder;
        EXPECT_EQ(decide(sddlOf(folder), admin.get(), createInFolder, kFileMapping), "granted") << folder;
    }
    const std::string token = sddlOf(svc::TokenPath());
    EXPECT_EQ(decide(token, standardUser.get(), access::kFileRead, kFileMapping), "denied");
    EXPECT_EQ(decide(token, admin.get(), access::kFileRead, kFileMapping), "granted");
    EXPECT_EQ(decide(token, admin.get(), FILE_WRITE_DATA, kFileMapping), "denied");  // read-only for everyone
    const std::string config = sddlOf(svc::ConfigPath() + ".tmp");
    EXPECT_EQ(decide(config, standardUser.get(), access::kFileRead, kFileMapping), "denied");
    EXPECT_EQ(decide(config, admin.get(), access::kFileRead, kFileMapping), "granted");
    // The service (LocalSystem) makes ipc.token and each new config.json in the data folder
    // (kSecretCreate, CREATE_NEW): the folder lets it add a file, and the configuration it writes
    // again is its own to write; a standard user may do neither.
    EXPECT_EQ(decideAsLocalSystem(sddlOf(svc::ProgramDataDir()), FILE_ADD_FILE, kFileMapping), "granted");
    EXPECT_EQ(decideAsLocalSystem(config, access::kSecretCreate, kFileMapping), "granted");
    EXPECT_EQ(decide(config, standardUser.get(), access::kSecretCreate, kFileMapping), "denied");

    // The logs (core.log holds what the core says about the network) inherit the folder's entries:
    // a standard user neither lists the folder nor reads them; the service appends, admins read.
    const std::string logsFolder = sddlOf(svc::LogDir());
    EXPECT_EQ(decide(logsFolder, standardUser.get(), FILE_LIST_DIRECTORY, kFileMapping), "denied");
    const std::string coreLog = "O:SYG:SYD:(A;ID;FA;;;SY)(A;ID;FA;;;BA)";  // as inherited from logs
    EXPECT_EQ(decide(coreLog, standardUser.get(), access::kFileRead, kFileMapping), "denied");
    EXPECT_EQ(decide(coreLog, admin.get(), access::kFileRead, kFileMapping), "granted");
    EXPECT_EQ(decide(coreLog, admin.get(), access::kLogAppend, kFileMapping), "granted");
    // Rotating a log another program holds: copied aside (read) and emptied in place.
    EXPECT_EQ(decide(coreLog, admin.get(), access::kLogTruncate, kFileMapping), "granted");
    EXPECT_EQ(decide(coreLog, standardUser.get(), access::kLogTruncate, kFileMapping), "denied");
    // The service judges and re-protects entries through these masks (owner SYSTEM or Administrators).
    EXPECT_EQ(decide(coreLog, admin.get(), access::kEntryProtect, kFileMapping), "granted");
    EXPECT_EQ(decide(coreLog, admin.get(), access::kEntryMoveAside, kFileMapping), "granted");
}

// The setup programs hand the configuration (secret and all) to the service program's --preset
// step in a file with this descriptor: made by SYSTEM or an elevated administrator (the MSI takes a
// configuration only from those; the setup program always runs elevated), owned by SYSTEM or the
// Administrators group, and taken (read and removed) by the step as LocalSystem or that
// administrator. The core, SYSTEM's child, gets the secret on its command line as its
// interface wants; reading another process's command line needs the right to query it.
TEST_F(AccessTest, PresetFileAndTheCoresCommandLineAreForAdministratorsOnly) {
    TempDir dir;
    const std::string preset = dir.file("brivel-preset-test.json");
    std::string sddl;
    platform::SetSecurityObserver([&](const std::string& path, const std::string& d) {
        if (path == preset) sddl = d;
    });
    ASSERT_TRUE(platform::WriteNewFile(preset, R"({"secret":"s"})", platform::Protection::HandedOver));
    platform::SetSecurityObserver(nullptr);
    // Owned by the Administrators group whoever made it: the step trusts that owner as SYSTEM
    // also where a policy would make the creating administrator's own account the owner.
    ASSERT_EQ(sddl.rfind("O:BAD:", 0), 0u) << sddl;
    sddl.replace(0, 4, "O:BAG:SY");
    EXPECT_EQ(decide(sddl, standardUser.get(), access::kFileRead, kFileMapping), "denied");
    EXPECT_EQ(decide(sddl, standardUser.get(), WRITE_DAC | DELETE, kFileMapping), "denied");
    EXPECT_EQ(decide(sddl, standardUser.get(), access::kFileTake, kFileMapping), "denied");
    EXPECT_EQ(decide(sddl, admin.get(), access::kFileTake, kFileMapping), "granted");  // read and removed

    EXPECT_EQ(decideAsLocalSystem(sddl, access::kFileTake, kFileMapping), "granted");  // --preset from the MSI

    EXPECT_EQ(decide(kLocalSystemObjectSddl, standardUser.get(), PROCESS_QUERY_LIMITED_INFORMATION, kProcessMapping),
              "denied");
    EXPECT_EQ(decide(kLocalSystemObjectSddl, standardUser.get(), PROCESS_VM_READ, kProcessMapping), "denied");
}

// The preset step trusts a file's owner only when it is SYSTEM or the Administrators group: the
// account of the administrator who runs the setup does not count, since that administrator's
// unelevated programs run as the same account and may write where the setup puts the file.
TEST_F(AccessTest, PresetFileOwnersTheStepTrusts) {
    const std::string self = userSidOf(admin.get());
    ASSERT_FALSE(self.empty());
    struct Case {
        std::string owner;
        bool handedOver, ownFile;  // Self::None, Self::User
    };
    const Case cases[] = {
        {"SY", true, true},
        {"BA", true, true},
        {self, false, true},  // the administrator's own account: trusted for its own files only
        {"S-1-5-21-1004336348-1177238915-682003330-1001", false, false},  // another user
        {"BU", false, false},
    };
    for (const Case& c : cases) {
        auto sd = platform::security::DescriptorFromSddl("O:" + c.owner + "G:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)");
        ASSERT_TRUE(sd) << c.owner;
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        ASSERT_TRUE(GetSecurityDescriptorOwner(sd->get(), &owner, &defaulted));
        EXPECT_EQ(platform::security::OwnerTrusted(owner, platform::security::Self::None), c.handedOver) << c.owner;
        EXPECT_EQ(platform::security::OwnerTrusted(owner, platform::security::Self::User), c.ownFile) << c.owner;
    }
}

// What the programs create is owned by the account that made it, named: SYSTEM for the service,
// the Administrators group for an elevated administrator; a standard user's token cannot name
// that group, so its objects keep the system's default owner.
TEST_F(AccessTest, CreatedObjectsNameTheirOwner) {
    EXPECT_EQ(platform::security::creatorOwnerSddlFor(admin.get()), "O:BA");
    EXPECT_EQ(platform::security::creatorOwnerSddlFor(standardUser.get()), "");
    EXPECT_EQ(platform::security::creatorOwnerSddl(), "O:BA");  // this process: an elevated administrator
}

// The test machine's switch (HKLM\Software\Brivel, Testing): any program reads it, only an
// administrator can set it. HKLM\SOFTWARE as Windows 10 and 11 have it, and the key an
// administrator makes below it, which inherits those entries.
TEST_F(AccessTest, TestingSwitchAnyoneReadsItOnlyAdministratorsSetIt) {
    const std::string software =
        "O:BAG:SYD:PAI(A;CIIO;GA;;;CO)(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)(A;CI;KR;;;AC)";
    const std::string brivelKey =
        "O:BAG:SYD:AI(A;CIIOID;GA;;;CO)(A;CIID;KA;;;SY)(A;CIID;KA;;;BA)(A;CIID;KR;;;BU)"
        "(A;CIID;KR;;;AC)";
    EXPECT_EQ(decide(brivelKey, standardUser.get(), access::kTestingSwitchRead, kKeyMapping), "granted");
    EXPECT_EQ(decide(brivelKey, standardUser.get(), KEY_SET_VALUE, kKeyMapping), "denied");
    EXPECT_EQ(decide(software, standardUser.get(), KEY_CREATE_SUB_KEY, kKeyMapping), "denied");
    EXPECT_EQ(decide(brivelKey, admin.get(), KEY_SET_VALUE, kKeyMapping), "granted");
}

// "打开日志目录": the folder is judged first (an administrator may, a standard user is told it
// needs an administrator), then Explorer is started by its path. %SystemRoot%\explorer.exe as
// Windows 10 and 11 have it: TrustedInstaller's, everyone else read and execute.
TEST_F(AccessTest, LogFolderAnAdministratorMayShowItInExplorer) {
    const std::string logs = "O:SYG:SY" + platform::ProtectionSddl(platform::Protection::DataRoot);
    EXPECT_EQ(decide(logs, admin.get(), access::kEntryInspect, kFileMapping), "granted");
    EXPECT_EQ(decide(logs, standardUser.get(), access::kEntryInspect, kFileMapping), "denied");
    const std::string ti = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    const std::string explorer = "O:" + ti + "G:" + ti + "D:PAI(A;;FA;;;" + ti +
                                 ")(A;;0x1200a9;;;BA)(A;;0x1200a9;;;SY)(A;;0x1200a9;;;BU)(A;;0x1200a9;;;AC)";
    const DWORD run = FILE_EXECUTE | FILE_READ_DATA | SYNCHRONIZE;
    EXPECT_EQ(decide(explorer, admin.get(), run, kFileMapping), "granted");
    EXPECT_EQ(decide(explorer, standardUser.get(), run, kFileMapping), "granted");
}

// The repairing thread's copy of the service's token (ImpersonateSelf), opened as the service
// itself to enable backup and restore on it: the copy carries LocalSystem's default DACL.
// --install and a setup's --preset repair the folder too, as an elevated administrator: their copy
// carries the elevated token's default DACL (Administrators and SYSTEM all, the logon session read).
TEST_F(AccessTest, TheRepairingThreadMayAdjustItsCopyOfTheServicesToken) {
    EXPECT_EQ(decideAsLocalSystem(kLocalSystemObjectSddl, access::kOwnTokenAdjust, kTokenMapping), "granted");
    EXPECT_EQ(decide(kLocalSystemObjectSddl, standardUser.get(), access::kOwnTokenAdjust, kTokenMapping), "denied");
    const std::string elevatedToken = "O:BAG:SYD:(A;;GA;;;BA)(A;;GA;;;SY)(A;;GXGR;;;S-1-5-5-0-4711)";
    EXPECT_EQ(decide(elevatedToken, admin.get(), access::kOwnTokenAdjust, kTokenMapping), "granted");
    EXPECT_EQ(decide(elevatedToken, standardUser.get(), access::kOwnTokenAdjust, kTokenMapping), "denied");
}

TEST_F(AccessTest, ServiceManagerAnyUserMayAskForTheServicesProcessOnlyAdministratorsInstall) {
    EXPECT_EQ(decide(kScmSddl, standardUser.get(), access::kScmQuery, kScmMapping), "granted");
    EXPECT_EQ(decide(kServiceSddl, standardUser.get(), access::kServiceQuery, kServiceMapping), "granted");
    EXPECT_EQ(decide(kScmSddl, standardUser.get(), access::kScmInstall, kScmMapping), "denied");
    EXPECT_EQ(decide(kServiceSddl, standardUser.get(), access::kServiceInstall, kServiceMapping), "denied");
    EXPECT_EQ(decide(kScmSddl, admin.get(), access::kScmInstall, kScmMapping), "granted");
    EXPECT_EQ(decide(kServiceSddl, admin.get(), access::kServiceInstall, kServiceMapping), "granted");
    // --preset restarts a running service (LocalSystem from the MSI, an elevated administrator
    // from the setup program).
    EXPECT_EQ(decide(kServiceSddl, admin.get(), access::kServiceRestart, kServiceMapping), "granted");
    EXPECT_EQ(decide(kServiceSddl, standardUser.get(), access::kServiceRestart, kServiceMapping), "denied");
}

TEST_F(AccessTest, ServerProcessAnAdministratorMayQueryALocalSystemTokenButNotDuplicateIt) {
    EXPECT_EQ(decide(kLocalSystemObjectSddl, admin.get(), access::kServerProcess, kProcessMapping), "granted");
    EXPECT_EQ(decide(kLocalSystemObjectSddl, admin.get(), access::kServerToken, kTokenMapping), "granted");
    // What the check used to ask for before it duplicated the token: refused on Windows, so every
    // privileged call against the genuine service ended as "服务未运行".
    EXPECT_EQ(decide(kLocalSystemObjectSddl, admin.get(), TOKEN_QUERY | TOKEN_DUPLICATE, kTokenMapping), "denied");
    EXPECT_EQ(decide(kLocalSystemObjectSddl, standardUser.get(), access::kServerToken, kTokenMapping), "denied");
}

// While it serves a connection, the service reads who the client is: its thread impersonates the
// client at identification level and opens that token as itself, so the token's own DACL is
// checked against LocalSystem. A logon gives a token the default DACL it gives the user's objects
// (the user and SYSTEM all, the logon session read and execute; an elevated one names
// Administrators for the user): SYSTEM reads either, and no other standard user does.
TEST_F(AccessTest, ClientTokenTheServiceReadsWhoIsCalling) {
    const std::string other = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const std::string userToken =
        "O:" + other + "G:" + other + "D:(A;;GA;;;" + other + ")(A;;GA;;;SY)(A;;GRGX;;;S-1-5-5-0-4711)";
    const std::string elevatedToken = "O:BAG:" + other + "D:(A;;GA;;;BA)(A;;GA;;;SY)(A;;GRGX;;;S-1-5-5-0-4711)";
    for (const std::string& token : {userToken, elevatedToken}) {
        EXPECT_EQ(decideAsLocalSystem(token, access::kClientToken, kTokenMapping), "granted") << token;
        EXPECT_EQ(decide(token, standardUser.get(), access::kClientToken, kTokenMapping), "denied") << token;
    }
    // The service asks for no more than reading: duplicating the client's token is not its business.
    const std::string sealed = "O:" + other + "G:" + other + "D:(A;;GA;;;" + other + ")(A;;GR;;;SY)";
    EXPECT_EQ(decideAsLocalSystem(sealed, access::kClientToken, kTokenMapping), "granted");
    EXPECT_EQ(decideAsLocalSystem(sealed, access::kClientToken | TOKEN_DUPLICATE, kTokenMapping), "denied");
}

// The window (a standard user) and --install (an elevated administrator) read the owner and DACL
// of every element of the path to the programs, from the drive's root down, before the service is
// started from there. Descriptors as Windows gives C:\, Program Files, %ProgramFiles%\Brivel made
// by the setup program and a file copied into it (inherited from Program Files, whose default DACL
// is documented in "Default permissions for Program Files" / icacls output of a clean Windows 10).
TEST_F(AccessTest, ProgramFolderAStandardUserMayJudgeWhereTheServiceProgramLives) {
    const std::string ti = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    const std::string driveRoot =
        "O:SYG:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;0x4;;;AU)";
    const std::string programFiles = "O:" + ti + "G:" + ti + "D:P(A;;FA;;;" + ti + ")(A;CIIO;GA;;;" + ti +
                                     ")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
                                     "(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)"
                                     "(A;OICIIO;GXGR;;;AC)";
    const std::string folder = "O:BAG:SYD:AI(A;ID;FA;;;" + ti +
                               ")(A;ID;0x1301bf;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;0x1301bf;;;BA)(A;OICIIOID;GA;;;BA)"
                               "(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)";
    const std::string program = "O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";
    // The search lists the registered service's folder for BrivelSvc*.exe too.
    EXPECT_EQ(decide(folder, standardUser.get(), FILE_LIST_DIRECTORY, kFileMapping), "granted");
    for (const std::string& sd : {driveRoot, programFiles, folder, program}) {
        EXPECT_EQ(decide(sd, standardUser.get(), access::kEntryInspect, kFileMapping), "granted") << sd;
        EXPECT_EQ(decide(sd, admin.get(), access::kEntryInspect, kFileMapping), "granted") << sd;
        EXPECT_EQ(decide(sd, standardUser.get(), FILE_WRITE_DATA, kFileMapping), "denied") << sd;
    }
}

// The client's logs: a standard user may not append beside the program under Program Files (so
// they go to %LOCALAPPDATA%\Brivel), and may in the own profile. The profile's descriptor is the
// one Windows gives a folder under %LOCALAPPDATA% (owner and full control for the user, SYSTEM and
// Administrators), with this user's SID.
TEST_F(AccessTest, ClientLogsGoWhereTheSignedInUserMayAppend) {
    const std::string programFile = "O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";
    EXPECT_EQ(decide(programFile, standardUser.get(), access::kClientLogAppend, kFileMapping), "denied");
    EXPECT_EQ(decide(programFile, admin.get(), access::kClientLogAppend, kFileMapping), "granted");

    const std::string user = userSidOf(standardUser.get());
    ASSERT_FALSE(user.empty());
    const std::string profileFile =
        "O:" + user + "G:" + user + "D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;FA;;;" + user + ")";
    EXPECT_EQ(decide(profileFile, standardUser.get(), access::kClientLogAppend, kFileMapping), "granted");
}

// The MSI's deferred steps run as LocalSystem: --install, --uninstall and --preset's restart on
// the service manager and the service; removing the client's logs beside the programs; ending a
// signed-in user's client before its programs are replaced or removed.
TEST_F(AccessTest, LocalSystemTheMsiStepsGetWhatTheyAskFor) {
    EXPECT_EQ(decideAsLocalSystem(kScmSddl, access::kScmInstall, kScmMapping), "granted");
    EXPECT_EQ(decideAsLocalSystem(kServiceSddl, access::kServiceInstall, kServiceMapping), "granted");
    EXPECT_EQ(decideAsLocalSystem(kScmSddl, access::kScmQuery, kScmMapping), "granted");
    EXPECT_EQ(decideAsLocalSystem(kServiceSddl, access::kServiceRestart, kServiceMapping), "granted");

    const std::string programFile = "O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";
    EXPECT_EQ(decideAsLocalSystem(programFile, access::kEntryRemove, kFileMapping), "granted");
    EXPECT_EQ(decide(programFile, standardUser.get(), access::kEntryRemove, kFileMapping), "denied");

    // Another user's client: the default DACL of an interactive user's token (the user and SYSTEM
    // all, the logon session read and execute). A standard user cannot end it; SYSTEM can.
    const std::string other = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const std::string clientProcess =
        "O:" + other + "G:" + other + "D:(A;;GA;;;" + other + ")(A;;GA;;;SY)(A;;GRGX;;;S-1-5-5-0-4711)";
    EXPECT_EQ(decideAsLocalSystem(clientProcess, access::kEndClient, kProcessMapping), "granted");
    EXPECT_EQ(decide(clientProcess, standardUser.get(), access::kEndClient, kProcessMapping), "denied");
    // The model grants only through SYSTEM's entries or Administrators': a process that leaves
    // both out is not ended.
    const std::string sealed = "O:" + other + "G:" + other + "D:(A;;GA;;;" + other + ")";
    EXPECT_EQ(decideAsLocalSystem(sealed, access::kEndClient, kProcessMapping), "denied");
}

// Whether the service is registered, and the folder its ImagePath names (read through the same
// handle: RegQueryValueEx needs KEY_QUERY_VALUE alone).
TEST_F(AccessTest, RegistryAnyUserSeesWhetherTheServiceIsRegistered) {
    EXPECT_EQ(decide(kServiceKeySddl, standardUser.get(), access::kServiceKeyRead, kKeyMapping), "granted");
    EXPECT_EQ(decide(kServiceKeySddl, standardUser.get(), KEY_SET_VALUE, kKeyMapping), "denied");
}

// HKLM\Software\Policies\Brivel as the Group Policy client makes it: what it inherits from
// HKLM\SOFTWARE\Policies on Windows 10 and 11. Every user reads it, which is why a Secret set there
// is no secret; only SYSTEM and Administrators change it.
constexpr const char* kPolicyKeySddl =
    "O:SYG:SYD:AI(A;ID;KR;;;BU)(A;ID;KA;;;BA)(A;ID;KA;;;SY)(A;CIIOID;KA;;;CO)(A;ID;KR;;;AC)";

TEST_F(AccessTest, PolicyKeyTheServiceReadsAndWatchesItEveryUserReadsItNobodyElseSetsIt) {
    for (const REGSAM mask : {access::kPolicyKeyRead, access::kPolicyKeyWatch}) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(decideAsLocalSystem(kPolicyKeySddl, mask, kKeyMapping), "granted");
        EXPECT_EQ(decide(kPolicyKeySddl, standardUser.get(), mask, kKeyMapping), "granted");
    }
    EXPECT_EQ(decide(kPolicyKeySddl, standardUser.get(), KEY_SET_VALUE, kKeyMapping), "denied");
    EXPECT_EQ(decide(kPolicyKeySddl, standardUser.get(), KEY_CREATE_SUB_KEY, kKeyMapping), "denied");
}

// The SecretFile a policy names: the service reads one only SYSTEM and Administrators may read,
// and refuses, on the descriptor it reads from the open handle, one anybody else may read or change.
TEST_F(AccessTest, PolicySecretFileOnlyAdministratorsReadItAndAnyOtherIsRefused) {
    const struct {
        const char* sddl;
        bool taken;
        const char* standardUserReads;
    } table[] = {
        {"O:BAG:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)", true, "denied"},
        {"O:SYG:SYD:P(A;;FA;;;SY)(A;;FR;;;BA)", true, "denied"},
        {"O:BAG:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)", false, "granted"},
        {"O:BAG:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;WD)", false, "granted"},
        // Nobody else reads it, but Users may replace what it says.
        {"O:BAG:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FW;;;BU)", false, "denied"},
        // Owned by a user, who may give themselves the right to read it whenever they like.
        {"O:S-1-5-21-1004336348-1177238915-682003330-1001G:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)", false, "denied"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.sddl);
        auto sd = platform::security::DescriptorFromSddl(row.sddl);
        ASSERT_TRUE(sd);
        std::string why;
        EXPECT_EQ(platform::security::OnlyAdministratorsMayRead(sd->get(), &why), row.taken) << why;
        EXPECT_EQ(decide(row.sddl, standardUser.get(), access::kSecretFileRead, kFileMapping), row.standardUserReads);
        if (row.taken) {
            EXPECT_EQ(decideAsLocalSystem(row.sddl, access::kSecretFileRead, kFileMapping), "granted");
        }
    }
}

// The diagnostics report: any user's report says how the service is registered and whether it runs.
TEST_F(AccessTest, ServiceRegistrationAnyUserMayReadItForTheReport) {
    EXPECT_EQ(decide(kServiceSddl, standardUser.get(), access::kServiceReport, kServiceMapping), "granted");
    EXPECT_EQ(decideAsLocalSystem(kServiceSddl, access::kServiceReport, kServiceMapping), "granted");
}

TEST(ServiceProcessId, NothingForAServiceThatIsNotRegistered) {
    auto pid = platform::RunningServiceProcessId(UniqueName("BrivelNoSuchService"));
    ASSERT_TRUE(pid) << pid.error().message;
    EXPECT_FALSE(pid->has_value());
}

}  // namespace
}  // namespace brivel::testing
