// Security descriptor judgements shared by the pipe, the data folder and the installer.
#include "platform/security_win32.h"

#include <sddl.h>

#include <cstdio>

#include <vector>

#include "platform/system.h"

namespace brivel::platform::security {
namespace {

using win32::UniqueHandle;
using win32::UniqueLocal;

// NT SERVICE\TrustedInstaller, the owner of the system's own program folders.
constexpr const wchar_t* kTrustedInstallerSid = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Compares against the SID parsed from its string form on each call. If the parse fails the answer
// is false, so the account counts as not trusted.
bool isTrustedInstaller(PSID sid) {
    PSID ti = nullptr;
    if (!ConvertStringSidToSidW(kTrustedInstallerSid, &ti)) return false;
    // ConvertStringSidToSidW allocates with LocalAlloc, so the guard must release the SID on every
    // way out.
    UniqueLocal hold(ti);
    return EqualSid(sid, ti) != FALSE;
}

std::vector<char> tokenInfo(TOKEN_INFORMATION_CLASS what) {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    auto info = tokenInformation(token.get(), what);
    return info ? std::move(*info) : std::vector<char>{};
}

}  // namespace

// Only for messages: a null or unconvertible SID gives "?" rather than an error, so a refusal can
// still be reported.
std::string sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return "?";
    UniqueLocal hold(text);
    return win32::Narrow(text);
}

Result<std::vector<char>> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD len = 0;
    GetTokenInformation(token, what, nullptr, 0, &len);
    if (len == 0) return Fail(LastOsError());
    std::vector<char> buf(len);
    if (!GetTokenInformation(token, what, buf.data(), len, &len)) return Fail(LastOsError());
    return buf;
}

Result<bool> tokenIsLocalSystem(HANDLE token) {
    auto user = tokenInformation(token, TokenUser);
    if (!user) return Fail(user.error());
    return IsWellKnownSid(reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid, WinLocalSystemSid) != FALSE;
}

Result<bool> tokenHasAdministratorsEnabled(HANDLE token) {
    auto groups = tokenInformation(token, TokenGroups);
    if (!groups) return Fail(groups.error());
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups->data());
    for (DWORD i = 0; i < list->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& g = list->Groups[i];
        if (!IsWellKnownSid(g.Sid, WinBuiltinAdministratorsSid)) continue;
        // A UAC-filtered token keeps the group, deny-only.
        return (g.Attributes & SE_GROUP_ENABLED) != 0 && (g.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0;
    }
    return false;
}

std::string creatorOwnerSddlFor(HANDLE token) {
    if (tokenIsLocalSystem(token).value_or(false)) return "O:SY";
    if (tokenHasAdministratorsEnabled(token).value_or(false)) return "O:BA";
    return {};
}

std::string creatorOwnerSddl() {
    // The process's token, and with it the answer, stays as it is for the process's life.
    static const std::string owner = [] {
        UniqueHandle token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::string();
        return creatorOwnerSddlFor(token.get());
    }();
    return owner;
}

bool OwnerTrusted(PSID owner, Self self) {
    if (!owner || !IsValidSid(owner)) return false;
    if (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) return true;
    if (self == Self::None) return false;
    const std::vector<char> buf = tokenInfo(self == Self::User ? TokenUser : TokenOwner);
    if (buf.empty()) return false;
    PSID mine = self == Self::User ? reinterpret_cast<const TOKEN_USER*>(buf.data())->User.Sid
                                   : reinterpret_cast<const TOKEN_OWNER*>(buf.data())->Owner;
    return EqualSid(owner, mine) != FALSE;
}

bool SameDacl(PACL a, PACL b) {
    // A null DACL grants everyone full access, while an empty one grants nothing. Null therefore
    // equals only null, and the calls below are spared a null pointer.
    if (!a || !b) return a == b;
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    ACL_SIZE_INFORMATION ia{}, ib{};
    if (!GetAclInformation(a, &ia, sizeof ia, AclSizeInformation) ||
        !GetAclInformation(b, &ib, sizeof ib, AclSizeInformation) || ia.AceCount != ib.AceCount)
        return false;
    for (DWORD i = 0; i < ia.AceCount; ++i) {
        void* pa = nullptr;
        void* pb = nullptr;
        if (!GetAce(a, i, &pa) || !GetAce(b, i, &pb)) return false;
        auto* ha = static_cast<ACE_HEADER*>(pa);
        auto* hb = static_cast<ACE_HEADER*>(pb);
        // Only plain allow entries are compared. Two identical lists that both hold a deny entry
        // still count as different.
        if (ha->AceType != ACCESS_ALLOWED_ACE_TYPE || hb->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        // The flags carry inheritance, so an entry handed down to children differs from one with
        // the same rights that is not.
        if (ha->AceFlags != hb->AceFlags) return false;
        auto* xa = static_cast<ACCESS_ALLOWED_ACE*>(pa);
        auto* xb = static_cast<ACCESS_ALLOWED_ACE*>(pb);
        DWORD ma = xa->Mask, mb = xb->Mask;
        // One right can be written in two ways: GENERIC_ALL (0x10000000) maps to FILE_ALL_ACCESS
        // (0x1F01FF). Without mapping both sides, equal grants would compare as different.
        MapGenericMask(&ma, &mapping);
        MapGenericMask(&mb, &mapping);
        if (ma != mb || !EqualSid(&xa->SidStart, &xb->SidStart)) return false;
    }
    return true;
}

Result<std::string> currentUserSid() {
    const std::vector<char> buf = tokenInfo(TokenUser);
    if (buf.empty()) return Fail(LastOsError());
    const std::string sid = sidText(reinterpret_cast<const TOKEN_USER*>(buf.data())->User.Sid);
    if (sid == "?") return Fail(LastOsError());
    return sid;
}

Result<UniqueLocal> DescriptorFromSddl(const std::string& sddl) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::Widen(sddl).c_str(), SDDL_REVISION_1, &raw,
                                                              nullptr))
        return Fail(LastOsError());
    return UniqueLocal(raw);
}

// Both facts start false and turn true only when proved, so a failed query reads as a negative
// judgement. A null `expected` asks for the owner alone and leaves protectedAs false.
DescriptorFacts JudgeDescriptor(PSECURITY_DESCRIPTOR sd, PSECURITY_DESCRIPTOR expected, Self self) {
    DescriptorFacts facts;
    if (!sd) return facts;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (GetSecurityDescriptorOwner(sd, &owner, &defaulted)) facts.trustedOwner = OwnerTrusted(owner, self);
    if (!expected) return facts;
    PACL have = nullptr, want = nullptr;
    BOOL havePresent = FALSE, wantPresent = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorDacl(sd, &havePresent, &have, &defaulted) ||
        !GetSecurityDescriptorDacl(expected, &wantPresent, &want, &defaulted) ||
        !GetSecurityDescriptorControl(sd, &control, &revision) || !havePresent || !wantPresent)
        return facts;
    // The protected bit is read from `sd` only; `expected` supplies just the list of entries.
    facts.protectedAs = (control & SE_DACL_PROTECTED) != 0 && SameDacl(have, want);
    return facts;
}

namespace {

// What one judgement asks of a descriptor.
struct Rule {
    DWORD changes;         // rights nobody but the administrators may hold
    bool ownEffectOnly;    // inherit-only entries are left to the objects below, which hold them
    DWORD ownEntriesOnly;  // rights read as reaching only entries their holder owns (sticky)
};

bool judge(PSECURITY_DESCRIPTOR sd, const Rule& rule, std::string* why, bool trustCurrentUser) {
    auto fail = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (!sd) return fail("no security descriptor");
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !owner || !IsValidSid(owner)) return fail("no owner");
    const std::vector<char> user = trustCurrentUser ? tokenInfo(TokenUser) : std::vector<char>{};
    PSID me = user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    const auto admin = [me](PSID sid) {
        return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
               isTrustedInstaller(sid) || (me && EqualSid(sid, me));
    };
    // The owner may always rewrite the DACL, whatever it says.
    if (!admin(owner)) return fail("owner " + sidText(owner));

    PACL dacl = nullptr;
    BOOL present = FALSE;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return fail("unreadable DACL");
    if (!present || !dacl) return fail("no DACL (everyone has full access)");
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    ACL_SIZE_INFORMATION info{};
    if (!GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) return fail("unreadable DACL");
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return fail("unreadable DACL");
        auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE) continue;
        if (rule.ownEffectOnly && (header->AceFlags & INHERIT_ONLY_ACE)) continue;
        // Conditional, object and compound allow entries grant by rules this does not weigh.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return fail("an allow entry of type " + std::to_string(header->AceType));
        auto* allow = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &allow->SidStart;
        if (admin(sid) || IsWellKnownSid(sid, WinCreatorOwnerSid)) continue;
        DWORD mask = allow->Mask;
        MapGenericMask(&mask, &mapping);
        if (mask & rule.changes & ~rule.ownEntriesOnly) {
            char buf[16];
            snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(mask));
            return fail(sidText(sid) + " may change it (" + buf + ")");
        }
    }
    return true;
}

}  // namespace

bool FolderIsAdminOnly(PSECURITY_DESCRIPTOR sd, std::string* why, bool trustCurrentUser) {
    // Any of these on the folder or on what it hands down lets its holder replace a program.
    // (FILE_WRITE_DATA adds files, FILE_APPEND_DATA adds folders.)
    constexpr Rule kProgramFolder{
        FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER, false, 0};
    return judge(sd, kProgramFolder, why, trustCurrentUser);
}

bool OnlyAdministratorsMayRead(PSECURITY_DESCRIPTOR sd, std::string* why, bool trustCurrentUser) {
    // Reading the data or the extended attributes shows the secret; the rest would let someone
    // put another secret in its place, or give themselves the right to read it.
    constexpr Rule kSecretFile{FILE_READ_DATA | FILE_READ_EA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                   DELETE | WRITE_DAC | WRITE_OWNER,
                               false, 0};
    return judge(sd, kSecretFile, why, trustCurrentUser);
}

namespace {

// Whether a folder above the program's folder keeps the way down to it the administrators': owned
// by SYSTEM, Administrators or TrustedInstaller (an owner may always re-permission), and no allow
// entry that applies to the folder itself lets anyone else rename or delete it (DELETE), remove or
// rename what it holds (FILE_DELETE_CHILD), or re-permission or take it (WRITE_DAC, WRITE_OWNER).
// Adding entries is harmless here: the next folder on the way is already there and cannot be
// replaced without being removed. Inherit-only entries do not apply to the folder; what they hand
// down is in the DACL of each folder below, judged there.
// `sticky` (Wine only): the Unix folder has its sticky bit, so the delete and delete-child rights
// Wine shows for its world-writable mode reach only entries their holder owns (and every element
// on the way must be ours anyway).
// `root`: a drive's root, which cannot be deleted or renamed whatever its DACL grants (a data drive
// may give Authenticated Users "Modify" on it); what it holds may still be removed or renamed.
bool ancestorIsAdminOnly(PSECURITY_DESCRIPTOR sd, std::string* why, bool trustCurrentUser, bool sticky, bool root) {
    constexpr DWORD kMoves = DELETE | FILE_DELETE_CHILD;
    const Rule ancestor{(root ? FILE_DELETE_CHILD : kMoves) | WRITE_DAC | WRITE_OWNER, true, sticky ? kMoves : 0};
    return judge(sd, ancestor, why, trustCurrentUser);
}

}  // namespace

Result<void> judgeProgramPath(const std::vector<PathElement>& elements, bool trustCurrentUser) {
    if (elements.size() < 2) return Fail(Error("no program in the path", ERROR_BAD_PATHNAME));
    // The program and its folder by the full rule; the folders above them (the drive's root first)
    // only for what would let someone move the way there.
    const size_t program = elements.size() - 1;
    const size_t folder = program - 1;
    for (size_t i = 0; i < elements.size(); ++i) {
        const PathElement& e = elements[i];
        auto refuse = [&](const std::string& why) { return Fail(Error(e.path + ": " + why, ERROR_ACCESS_DENIED)); };
        if (!e.unreadable.empty()) return refuse(e.unreadable);
        if (e.isLink) return refuse("a link (junction, symbolic link or mount point) that leads elsewhere");
        if (i == program && e.isDir) return refuse("a folder, not a program");
        if (i != program && !e.isDir) return refuse("not a folder");
        if (e.foreignUnixOwner) return refuse("owner uid " + std::to_string(e.unixOwner));
        std::string why;
        const bool ok = i >= folder ? FolderIsAdminOnly(e.sd, &why, trustCurrentUser)
                                    : ancestorIsAdminOnly(e.sd, &why, trustCurrentUser, e.sticky, i == 0);
        if (!ok) return refuse(why);
    }
    return {};
}

}  // namespace brivel::platform::security
