// The data folder and the install folder judged the Windows way: owners and DACLs on descriptors
// built from SDDL (Wine keeps none on files and reports the running user as every file's owner),
// links as Wine shows them.
#include <gtest/gtest.h>

#include <windows.h>
// (needs windows.h first)
#include <sddl.h>

#include <thread>
#include <vector>

#include "common/path_clean.h"
#include "ipc/contract.h"
#include "platform/fs.h"
#include "platform/security_win32.h"
#include "platform/system.h"
#include "support/temp_dir.h"
#include "svc/data_folder.h"
#include "svc/paths.h"

namespace brivel::testing {
namespace {

using platform::security::DescriptorFromSddl;

constexpr const char* kOtherUser = "S-1-5-21-1004336348-1177238915-682003330-1001";

std::string currentUserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    char buf[256];
    DWORD len = 0;
    GetTokenInformation(token, TokenUser, buf, sizeof buf, &len);
    CloseHandle(token);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text);
    std::string out = win32::Narrow(text);
    LocalFree(text);
    return out;
}

TEST(DataFolderOwners, OnlySystemAdministratorsOrTheServiceAccountOwnWhatWeKeep) {
    const std::string ours = platform::ProtectionSddl(platform::Protection::DataRoot);
    auto expected = DescriptorFromSddl(ours);
    ASSERT_TRUE(expected);
    struct Case {
        std::string sddl;
        bool trustedOwner, protectedAs;
    } cases[] = {
        {"O:SY" + ours, true, true},
        {"O:BA" + ours, true, true},
        {"O:" + currentUserSid() + ours, true, true},  // the account the service runs as
        {std::string("O:") + kOtherUser + ours, false, true},
        {"O:BU" + ours, false, true},
        // An earlier version's folder: inherited from ProgramData, Users may create in it.
        {"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)"
         "(A;CIID;0x100116;;;BU)",
         true, false},
        {"O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true, false},  // our entries, but not protected
        {"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true, false},
    };
    for (const Case& c : cases) {
        auto sd = DescriptorFromSddl(c.sddl);
        ASSERT_TRUE(sd) << c.sddl;
        const auto facts =
            platform::security::JudgeDescriptor(sd->get(), expected->get(), platform::security::Self::User);
        EXPECT_EQ(facts.trustedOwner, c.trustedOwner) << c.sddl;
        EXPECT_EQ(facts.protectedAs, c.protectedAs) << c.sddl;
    }
}

TEST(InstallFolder, OnlyAnAdministratorsFolderMayHoldWhatSystemRuns) {
    struct Case {
        const char* name;
        std::string sddl;
        bool adminOnly;
    } cases[] = {
        {"Program Files itself",
         "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:P"
         "(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
         "(A;CIIO;GA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
         "(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
         "(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)",
         true},
        {"Program Files\\Brivel made by the setup program",
         "O:BAD:AI(A;ID;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
         "(A;ID;0x1301bf;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;0x1301bf;;;BA)(A;OICIIOID;GA;;;BA)"
         "(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)(A;ID;0x1200a9;;;AC)",
         true},
        {"a copy under C:\\ (Authenticated Users may modify)",
         "O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)"
         "(A;OICIIOID;SDGXGWGR;;;AU)",
         false},
        {"a folder a user owns (Downloads)",
         std::string("O:") + kOtherUser + "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + kOtherUser + ")", false},
        {"owned by Administrators, but the user holds full control",
         std::string("O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;") + kOtherUser + ")", false},
        {"under ProgramData (Users may create files and folders)",
         "O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)"
         "(A;CIID;0x100116;;;BU)",
         false},
        {"Users may only change what they add", "O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GW;;;BU)", false},
        {"Everyone may change permissions", "O:SYD:P(A;OICI;FA;;;SY)(A;;WD;;;WD)", false},
        {"deny entries only take away", "O:SYD:P(D;OICI;FA;;;WD)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
    };
    for (const Case& c : cases) {
        auto sd = DescriptorFromSddl(c.sddl);
        ASSERT_TRUE(sd) << c.name;
        std::string why;
        EXPECT_EQ(platform::security::FolderIsAdminOnly(sd->get(), &why), c.adminOnly) << c.name << ": " << why;
        if (!c.adminOnly) {
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }
    // No DACL at all lets everyone do everything (Wine's SDDL parser makes "D:NO_ACCESS_CONTROL" an
    // empty list, which is the opposite, so the descriptor is built by hand).
    SECURITY_DESCRIPTOR open{};
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    auto system = DescriptorFromSddl("O:SY");
    ASSERT_TRUE(system);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(system->get(), &owner, &defaulted);
    SetSecurityDescriptorOwner(&open, owner, FALSE);
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    std::string why;
    EXPECT_FALSE(platform::security::FolderIsAdminOnly(&open, &why));
    EXPECT_EQ(why, "no DACL (everyone has full access)");
}

// A Unix symbolic link to a folder (set up by the test's ctest fixture) shows as a reparse point,
// so a data root planted as one is judged a link and moved aside, never protected in place.
TEST(DataFolderLinks, AFolderLinkIsJudgedALink) {
    const std::string links = platform::GetEnv("BRIVEL_TEST_LINKS");
    if (links.empty()) GTEST_SKIP() << "BRIVEL_TEST_LINKS not set (the ctest fixture makes it)";
    auto link = platform::InspectEntry(JoinPath({links, "root-link"}), platform::Protection::DataRoot);
    ASSERT_TRUE(link) << link.error().message;
    EXPECT_TRUE(link->isLink);
    EXPECT_EQ(svc::JudgeFolder(*link), svc::EntryVerdict::MoveAside);
    auto plain = platform::InspectEntry(JoinPath({links, "victim"}), platform::Protection::DataRoot);
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_FALSE(plain->isLink);
    EXPECT_TRUE(plain->trustedOwner);  // Wine: every file is the running user's
    EXPECT_EQ(svc::JudgeFolder(*plain), svc::EntryVerdict::Protect);
}

// Whether a token has the privilege enabled.
bool privilegeEnabled(HANDLE token, const wchar_t* name) {
    LUID luid{};
    if (!LookupPrivilegeValueW(nullptr, name, &luid)) return false;
    DWORD len = 0;
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &len);
    std::vector<char> buf(len);
    if (len == 0 || !GetTokenInformation(token, TokenPrivileges, buf.data(), len, &len)) return false;
    const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buf.data());
    for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
        const LUID& l = list->Privileges[i].Luid;
        if (l.LowPart == luid.LowPart && l.HighPart == luid.HighPart)
            return (list->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    return false;
}

bool processHas(const wchar_t* name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const bool on = privilegeEnabled(token, name);
    CloseHandle(token);
    return on;
}

// Backup and restore let the service inspect and move aside a folder whose planted DACL shuts even
// SYSTEM out; with them on, every open with backup semantics passes any DACL. They are on only for
// the repair and only for the thread that makes it: never on the process's token.
TEST(BackupRestore, OnOnlyForTheRepairAndOnlyOnItsThread) {
    TempDir dir;
    ScopedEnv root(ipc::kDataRootEnv, dir.file("Brivel"));
    ASSERT_TRUE(svc::EnsureDirs());
    EXPECT_FALSE(processHas(SE_BACKUP_NAME));
    EXPECT_FALSE(processHas(SE_RESTORE_NAME));
    {
        const platform::BackupRestoreScope scope;
        ASSERT_TRUE(scope.active()) << "an elevated administrator holds both";
        HANDLE thread = nullptr;
        ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &thread));
        EXPECT_TRUE(privilegeEnabled(thread, SE_BACKUP_NAME));
        EXPECT_TRUE(privilegeEnabled(thread, SE_RESTORE_NAME));
        CloseHandle(thread);
        EXPECT_FALSE(processHas(SE_BACKUP_NAME));
        bool otherThreadHasToken = true;
        std::thread([&] {
            HANDLE t = nullptr;
            otherThreadHasToken = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &t) != FALSE;
            if (t) CloseHandle(t);
        }).join();
        EXPECT_FALSE(otherThreadHasToken);
    }
    HANDLE after = nullptr;
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &after));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
    if (after) CloseHandle(after);
}

}  // namespace
}  // namespace brivel::testing
