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

bool isTrustedInstaller(PSID sid) {
    PSID ti = nullptr;
    if (!ConvertStringSidToSidW(kTrustedInstallerSid, &ti)) return false;
    UniqueLocal hold(ti);
    return EqualSid(sid, ti) != FALSE;
}

std::string sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return "?";
    UniqueLocal hold(text);
    return win32::Narrow(text);
}

std::vector<char> tokenInfo(TOKEN_INFORMATION_CLASS what) {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    DWORD len = 0;
    GetTokenInformation(token.get(), what, nullptr, 0, &len);
    std::vector<char> buf(len);
    if (len == 0 || !GetTokenInformation(token.get(), what, buf.data(), len, &len)) return {};
    return buf;
}

}  // namespace

bool OwnerTrusted(PSID owner, Self self) {
    if (!owner || !IsValidSid(owner)) return false;
    if (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) return true;
    const std::vector<char> buf = tokenInfo(self == Self::User ? TokenUser : TokenOwner);
    if (buf.empty()) return false;
    PSID mine = self == Self::User ? reinterpret_cast<const TOKEN_USER*>(buf.data())->User.Sid
                                   : reinterpret_cast<const TOKEN_OWNER*>(buf.data())->Owner;
    return EqualSid(owner, mine) != FALSE;
}

bool SameDacl(PACL a, PACL b) {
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
        if (ha->AceType != ACCESS_ALLOWED_ACE_TYPE || hb->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        if (ha->AceFlags != hb->AceFlags) return false;
        auto* xa = static_cast<ACCESS_ALLOWED_ACE*>(pa);
        auto* xb = static_cast<ACCESS_ALLOWED_ACE*>(pb);
        DWORD ma = xa->Mask, mb = xb->Mask;
        MapGenericMask(&ma, &mapping);
        MapGenericMask(&mb, &mapping);
        if (ma != mb || !EqualSid(&xa->SidStart, &xb->SidStart)) return false;
    }
    return true;
}

Result<std::string> CurrentUserSid() {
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
    facts.protectedAs = (control & SE_DACL_PROTECTED) != 0 && SameDacl(have, want);
    return facts;
}

bool FolderIsAdminOnly(PSECURITY_DESCRIPTOR sd, std::string* why, bool trustCurrentUser) {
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
    if (!admin(owner)) return fail("owner " + sidText(owner));

    PACL dacl = nullptr;
    BOOL present = FALSE;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return fail("unreadable DACL");
    if (!present || !dacl) return fail("no DACL (everyone has full access)");
    // Any of these on the folder or on what it hands down lets its holder replace a program.
    // (FILE_WRITE_DATA adds files, FILE_APPEND_DATA adds folders.)
    constexpr DWORD kChanges =
        FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    ACL_SIZE_INFORMATION info{};
    if (!GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) return fail("unreadable DACL");
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return fail("unreadable DACL");
        auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE) continue;
        // Conditional, object and compound allow entries grant by rules this does not weigh.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return fail("an allow entry of type " + std::to_string(header->AceType));
        auto* allow = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &allow->SidStart;
        if (admin(sid) || IsWellKnownSid(sid, WinCreatorOwnerSid)) continue;
        DWORD mask = allow->Mask;
        MapGenericMask(&mask, &mapping);
        if (mask & kChanges) {
            char buf[16];
            snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(mask));
            return fail(sidText(sid) + " may change it (" + buf + ")");
        }
    }
    return true;
}

}  // namespace brivel::platform::security
