// The service's process id from the service manager, and token inspection of another process.
#include "platform/identity.h"

#include <windows.h>

#include <vector>

#include "platform/access_win32.h"
#include "platform/system.h"
#include "platform/win32_util.h"

namespace brivel::platform {

// Finds the process behind a service and judges from a process's token whether it is privileged.
// RunningServiceProcessId opens the service manager, then the service, and reads its live status;
// an unregistered or stopped service gives an empty result, while other failures are errors.
// ProcessIsPrivileged takes a process id and tests its token in turn: the user, then elevation,
// then the groups.
Result<std::optional<uint32_t>> RunningServiceProcessId(const std::string& serviceName) {
    win32::UniqueScHandle scm(OpenSCManagerW(nullptr, nullptr, access::kScmQuery));
    if (!scm) return Fail(LastOsError());
    win32::UniqueScHandle svc(OpenServiceW(scm.get(), win32::Widen(serviceName).c_str(), access::kServiceQuery));
    if (!svc) {
        const DWORD err = GetLastError();
        if (err == ERROR_SERVICE_DOES_NOT_EXIST) return std::optional<uint32_t>();
        return Fail(OsError(err));
    }
    SERVICE_STATUS_PROCESS st{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(svc.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &needed))
        return Fail(LastOsError());
    if (st.dwCurrentState == SERVICE_STOPPED || st.dwProcessId == 0) return std::optional<uint32_t>();
    return std::optional<uint32_t>(st.dwProcessId);
}

namespace {

// Asks twice: the first call has no buffer and is meant to fail, reporting only the size needed,
// so a length of zero is the real failure. SIDs in the result point into the returned buffer,
// which must outlive their use.
Result<std::vector<char>> tokenInfo(HANDLE token, TOKEN_INFORMATION_CLASS cls) {
    DWORD len = 0;
    GetTokenInformation(token, cls, nullptr, 0, &len);
    if (len == 0) return Fail(LastOsError());
    std::vector<char> buf(len);
    if (!GetTokenInformation(token, cls, buf.data(), len, &len)) return Fail(LastOsError());
    return buf;
}

}  // namespace

Result<bool> ProcessIsPrivileged(uint32_t pid) {
    win32::UniqueHandle process(OpenProcess(access::kServerProcess, FALSE, pid));
    if (!process) return Fail(LastOsError());
    win32::UniqueHandle token;
    if (!OpenProcessToken(process.get(), access::kServerToken, token.put())) return Fail(LastOsError());

    auto user = tokenInfo(token.get(), TokenUser);
    if (!user) return Fail(user.error());
    // LocalSystem passes on the user alone, before elevation or groups are looked at.
    if (IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(user->data())->User.Sid, WinLocalSystemSid)) return true;

    TOKEN_ELEVATION elevation{};
    DWORD len = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &len))
        return Fail(LastOsError());
    if (!elevation.TokenIsElevated) return false;

    // Administrators must be an enabled group, not a deny-only one (as in a filtered token).
    auto groups = tokenInfo(token.get(), TokenGroups);
    if (!groups) return Fail(groups.error());
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups->data());
    for (DWORD i = 0; i < list->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& g = list->Groups[i];
        // Only the Administrators entry decides: a token can list the group without its rights, so
        // the attributes settle the answer.
        if (!IsWellKnownSid(g.Sid, WinBuiltinAdministratorsSid)) continue;
        return (g.Attributes & SE_GROUP_ENABLED) != 0 && (g.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0;
    }
    return false;
}

}  // namespace brivel::platform
