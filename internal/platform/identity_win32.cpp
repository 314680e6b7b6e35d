// Token inspection of another process.
#include "platform/identity.h"

#include <windows.h>

#include <vector>

#include "platform/system.h"
#include "platform/win32_util.h"

namespace brivel::platform {

Result<bool> ProcessIsPrivileged(uint32_t pid) {
    win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return Fail(LastOsError());
    win32::UniqueHandle token;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_DUPLICATE, token.put())) return Fail(LastOsError());

    DWORD len = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &len);
    std::vector<char> buf(len);
    if (!GetTokenInformation(token.get(), TokenUser, buf.data(), len, &len)) return Fail(LastOsError());
    if (IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, WinLocalSystemSid)) return true;

    TOKEN_ELEVATION elevation{};
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &len))
        return Fail(LastOsError());
    if (!elevation.TokenIsElevated) return false;

    // Membership is checked on an impersonation copy of the token, as CheckTokenMembership wants.
    win32::UniqueHandle imp;
    if (!DuplicateToken(token.get(), SecurityIdentification, imp.put())) return Fail(LastOsError());
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidLen = sizeof sid;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidLen)) return Fail(LastOsError());
    BOOL member = FALSE;
    if (!CheckTokenMembership(imp.get(), sid, &member)) return Fail(LastOsError());
    return member != FALSE;
}

}  // namespace brivel::platform
