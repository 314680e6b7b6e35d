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
#include "platform/locations.h"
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

// Descriptors as Windows gives them on a clean Windows 10 (icacls / Get-Acl of each folder).
constexpr const char* kTi = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// C:\ lets Authenticated Users create folders in it, and hands them Modify through an inherit-only
// entry that does not apply to C:\ itself.
constexpr const char* kDriveRootSddl =
    "O:SYG:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;0x4;;;AU)";
const std::string kProgramFilesSddl = std::string("O:") + kTi + "G:" + kTi + "D:P(A;;FA;;;" + kTi + ")(A;CIIO;GA;;;" +
                                      kTi +
                                      ")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
                                      "(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)"
                                      "(A;OICIIO;GXGR;;;AC)";
const std::string kBrivelSddl = std::string("O:BAG:SYD:AI(A;ID;FA;;;") + kTi +
                                ")(A;ID;0x1301bf;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;0x1301bf;;;BA)(A;OICIIOID;GA;;;BA)"
                                "(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)(A;ID;0x1200a9;;;AC)";
constexpr const char* kProgramSddl = "O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)(A;ID;0x1200a9;;;AC)";
// A folder an administrator made and locked down, and ones it gives users more on.
constexpr const char* kAdminFolderSddl = "O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
std::string adminFolderAnd(const std::string& ace) {
    return std::string(kAdminFolderSddl) + ace;
}

struct Step {
    std::string name;  // the drive's root first
    std::string sddl;
    bool link = false;
    bool sticky = false;
    bool foreignUnixOwner = false;
};

// The elements of a path, each with the descriptor built from its SDDL (kept in `hold`).
std::vector<platform::security::PathElement> elementsOf(const std::vector<Step>& steps,
                                                        std::vector<win32::UniqueLocal>& hold) {
    std::vector<platform::security::PathElement> elements;
    std::string path;
    for (size_t i = 0; i < steps.size(); ++i) {
        path = i == 0 ? steps[i].name : JoinPath({path, steps[i].name});
        auto sd = DescriptorFromSddl(steps[i].sddl);
        EXPECT_TRUE(sd) << steps[i].sddl;
        platform::security::PathElement e;
        e.path = path;
        e.isDir = i + 1 < steps.size();
        e.isLink = steps[i].link;
        e.sticky = steps[i].sticky;
        e.foreignUnixOwner = steps[i].foreignUnixOwner;
        e.unixOwner = 1001;
        e.sd = sd ? sd->get() : nullptr;
        if (sd) hold.push_back(std::move(*sd));
        elements.push_back(std::move(e));
    }
    return elements;
}

TEST(ProgramPath, EveryElementFromTheDrivesRootToTheProgramIsJudged) {
    const std::string me = currentUserSid();
    // As Wine makes them up from mode bits: 0755, 1777 (or 0777, which reads the same), a file 0644.
    const std::string wine755 = "O:" + me + "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + me + ")(A;OICI;0x1200a9;;;WD)";
    const std::string wine1777 = "O:" + me + "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + me + ")(A;OICI;0x1301ff;;;WD)";
    const std::string wineFile = "O:" + me + "D:(A;;FA;;;SY)(A;;FA;;;" + me + ")(A;;0x1200a9;;;WD)";
    const Step root{"C:\\", kDriveRootSddl};
    const Step programFiles{"Program Files", kProgramFilesSddl};
    const Step brivel{"Brivel", kBrivelSddl};
    const Step program{"BrivelSvc.exe", kProgramSddl};
    auto with = [](Step s, auto change) {
        change(s);
        return s;
    };
    auto link = [](Step& s) { s.link = true; };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string failsAt;  // empty: accepted
        std::string why;
        bool wine = false;
    } cases[] = {
        {"Program Files as Windows gives it", {root, programFiles, brivel, program}, "", ""},
        {"a link at the leaf",
         {root, programFiles, brivel, with(program, link)},
         "C:\\Program Files\\Brivel\\BrivelSvc.exe",
         "a link"},
        {"a link in the middle (a user's junction to Program Files)",
         {root, {"Users", adminFolderAnd("")}, {"b", kProgramFilesSddl, true}, brivel, program},
         "C:\\Users\\b",
         "a link"},
        {"the program's folder a link",
         {root, programFiles, with(brivel, link), program},
         "C:\\Program Files\\Brivel",
         "a link"},
        {"a parent a user owns",
         {root, {"Tools", std::string("O:") + kOtherUser + "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"}, brivel, program},
         "C:\\Tools",
         std::string("owner ") + kOtherUser},
        {"a parent Users may delete children of",
         {root, {"Tools", adminFolderAnd("(A;;0x40;;;BU)")}, brivel, program},
         "C:\\Tools",
         "S-1-5-32-545 may change it (0x40)"},
        {"a parent Users may rename or delete",
         {root, {"Tools", adminFolderAnd("(A;;0x10000;;;BU)")}, brivel, program},
         "C:\\Tools",
         "S-1-5-32-545 may change it (0x10000)"},
        {"a parent Users may re-permission",
         {root, {"Tools", adminFolderAnd("(A;;WD;;;BU)")}, brivel, program},
         "C:\\Tools",
         "S-1-5-32-545 may change it (0x40000)"},
        {"a parent Users may take",
         {root, {"Tools", adminFolderAnd("(A;;WO;;;BU)")}, brivel, program},
         "C:\\Tools",
         "S-1-5-32-545 may change it (0x80000)"},
        {"Users may add files and folders to a parent",
         {root, {"Tools", adminFolderAnd("(A;;0x6;;;BU)")}, brivel, program},
         "",
         ""},
        {"a folder below C:\\ takes C:\\'s inherit-only Modify for itself",
         {root,
          {"Tools",
           "O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)"
           "(A;OICIIOID;SDGXGWGR;;;AU)"},
          brivel,
          program},
         "C:\\Tools",
         "S-1-5-11 may change it (0x1301bf)"},
        // A drive's root cannot be deleted or renamed, whatever it grants (a data drive often gives
        // Authenticated Users "Modify" on itself); removing what it holds is another matter.
        {"the same Modify applying to the drive's root itself",
         {{"C:\\", "O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;SDGXGWGR;;;AU)"}, programFiles, brivel, program},
         "",
         ""},
        {"a drive's root whose entries Users may delete",
         {{"C:\\", "O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x40;;;BU)"}, programFiles, brivel, program},
         "C:\\",
         "S-1-5-32-545 may change it (0x40)"},
        {"the program's folder keeps the full rule: Users may change what they add",
         {root, programFiles, {"Brivel", adminFolderAnd("(A;OICIIO;GW;;;BU)")}, program},
         "C:\\Program Files\\Brivel",
         "S-1-5-32-545 may change it"},
        {"a program in the drive's root, where users may add folders",
         {root, program},
         "C:\\",
         "S-1-5-11 may change it"},
        {"a program Users may rewrite",
         {root, programFiles, brivel, {"BrivelSvc.exe", adminFolderAnd("(A;;FA;;;BU)")}},
         "C:\\Program Files\\Brivel\\BrivelSvc.exe",
         "S-1-5-32-545 may change it"},
        // Wine: its descriptors are made up from mode bits; the Unix facts come beside them.
        {"Wine: below /tmp, whose sticky bit keeps others to their own entries",
         {{"Z:\\", wine755}, {"tmp", wine1777, false, true}, {"brivel", wine755}, {"BrivelSvc.exe", wineFile}},
         "",
         "",
         true},
        {"Wine: below a world-writable folder without the sticky bit",
         {{"Z:\\", wine755}, {"open", wine1777}, {"brivel", wine755}, {"BrivelSvc.exe", wineFile}},
         "Z:\\open",
         "S-1-1-0 may change it (0x1301ff)",
         true},
        {"Wine: the program's folder itself sticky",
         {{"Z:\\", wine755}, {"tmp", wine1777, false, true}, {"BrivelSvc.exe", wineFile}},
         "Z:\\tmp",
         "S-1-1-0 may change it (0x1301ff)",
         true},
        {"Wine: a folder of another Unix account below /tmp",
         {{"Z:\\", wine755},
          {"tmp", wine1777, false, true},
          {"brivel", wine755, false, false, true},
          {"BrivelSvc.exe", wineFile}},
         "Z:\\tmp\\brivel",
         "owner uid 1001",
         true},
        {"Wine's descriptors stand for an administrator's only under Wine",
         {{"Z:\\", wine755}, {"brivel", wine755}, {"BrivelSvc.exe", wineFile}},
         "Z:\\",
         "owner " + me,
         false},
    };
    for (const Case& c : cases) {
        std::vector<win32::UniqueLocal> hold;
        const auto elements = elementsOf(c.steps, hold);
        const auto judged = platform::security::judgeProgramPath(elements, c.wine);
        if (c.failsAt.empty()) {
            EXPECT_TRUE(judged) << c.what << ": " << judged.error().message;
            continue;
        }
        ASSERT_FALSE(judged) << c.what;
        EXPECT_EQ(judged.error().message.rfind(c.failsAt + ": ", 0), 0u) << c.what << ": " << judged.error().message;
        EXPECT_NE(judged.error().message.find(c.why), std::string::npos) << c.what << ": " << judged.error().message;
    }
}

// Real folders and Unix links as Wine shows them (made by the test's ctest fixture): the way to
// the program read element by element, a link anywhere refused, a sticky parent taken as one.
TEST(ProgramPath, RealFoldersAndLinksAsWineShowsThem) {
    const std::string links = platform::GetEnv("BRIVEL_TEST_LINKS");
    if (links.empty()) GTEST_SKIP() << "BRIVEL_TEST_LINKS not set (the ctest fixture makes it)";
    const std::string programs = JoinPath({links, "programs"});
    const std::string real = JoinPath({programs, "real", "Brivel", "BrivelSvc.exe"});
    auto judged = platform::CheckProgramPath(real);
    ASSERT_TRUE(judged) << judged.error().message;
    EXPECT_EQ(*judged, real);
    // The path to run is the one the system resolves, not the one typed.
    judged = platform::CheckProgramPath(JoinPath({programs, "REAL", "brivel", "BRIVELSVC.EXE"}));
    ASSERT_TRUE(judged) << judged.error().message;
    EXPECT_EQ(*judged, real);
    judged = platform::CheckProgramPath(JoinPath({programs, "sticky", "Brivel", "BrivelSvc.exe"}));
    EXPECT_TRUE(judged) << judged.error().message;

    struct Refused {
        std::string path, failsAt, why;
    } refused[] = {
        {JoinPath({programs, "linked", "Brivel", "BrivelSvc.exe"}), JoinPath({programs, "linked"}), "a link"},
        {JoinPath({programs, "real", "Brivel-linked", "BrivelSvc.exe"}), JoinPath({programs, "real", "Brivel-linked"}),
         "a link"},
        // A link to a file beside it shows as nothing else through Wine's Windows side.
        {JoinPath({programs, "real", "Brivel", "BrivelSvc-link.exe"}),
         JoinPath({programs, "real", "Brivel", "BrivelSvc-link.exe"}), "a link"},
        {JoinPath({programs, "open", "Brivel", "BrivelSvc.exe"}), JoinPath({programs, "open"}),
         "S-1-1-0 may change it (0x1301ff)"},
        {JoinPath({programs, "sticky", "BrivelSvc.exe"}), JoinPath({programs, "sticky"}), "S-1-1-0 may change it"},
        {JoinPath({programs, "real", "Brivel", "missing.exe"}), JoinPath({programs, "real", "Brivel", "missing.exe"}),
         ""},
        {JoinPath({programs, "real", "Brivel"}), JoinPath({programs, "real", "Brivel"}), "a folder, not a program"},
    };
    for (const Refused& r : refused) {
        judged = platform::CheckProgramPath(r.path);
        ASSERT_FALSE(judged) << r.path;
        EXPECT_EQ(judged.error().message.rfind(r.failsAt + ": ", 0), 0u) << judged.error().message;
        EXPECT_NE(judged.error().message.find(r.why), std::string::npos) << judged.error().message;
    }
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
    ScopedEnv root(platform::kDataRootEnv, dir.file("Brivel"));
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
