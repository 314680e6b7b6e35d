// The service's process id from the service manager, and token inspection of another process.
#include "platform/identity.h"

#include <windows.h>

#include <vector>

#include "platform/access_win32.h"
#include "platform/security_win32.h"
#include "platform/system.h"
#include "platform/win32_util.h"

namespace brivel::platform {

// Each function answers one question from live system state and shares nothing with the other: the
// first turns a service name into a process id, the second opens a process by id and judges its
// token. Failed system calls come back as errors, kept apart from the plain answers "no process"
// and "not privileged". Windows may reuse an id once its process has ended, so an answer describes
// only the moment of the call.
Result<std::optional<uint32_t>> RunningServiceProcessId(const std::string& serviceName) {
    win32::UniqueScHandle scm(OpenSCManagerW(nullptr, nullptr, access::kScmQuery));
    if (!scm) return Fail(LastOsError());
    win32::UniqueScHandle svc(OpenServiceW(scm.get(), win32::Widen(serviceName).c_str(), access::kServiceQuery));
    if (!svc) {
        const DWORD err = GetLastError();
        // An unregistered service is a successful, empty answer; other failures to open it, such
        // as access denied, stay errors.
        if (err == ERROR_SERVICE_DOES_NOT_EXIST) return std::optional<uint32_t>();
        return Fail(OsError(err));
    }
    SERVICE_STATUS_PROCESS st{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(svc.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &needed))
        return Fail(LastOsError());
    // A service still starting or stopping is reported too, as long as it has a process id.
    if (st.dwCurrentState == SERVICE_STOPPED || st.dwProcessId == 0) return std::optional<uint32_t>();
    return std::optional<uint32_t>(st.dwProcessId);
}

Result<bool> ProcessIsPrivileged(uint32_t pid) {
    win32::UniqueHandle process(OpenProcess(access::kServerProcess, FALSE, pid));
    if (!process) return Fail(LastOsError());
    win32::UniqueHandle token;
    if (!OpenProcessToken(process.get(), access::kServerToken, token.put())) return Fail(LastOsError());

    auto system = security::tokenIsLocalSystem(token.get());
    if (!system) return Fail(system.error());
    if (*system) return true;

    TOKEN_ELEVATION elevation{};
    DWORD len = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &len))
        return Fail(LastOsError());
    // An administrator's unelevated UAC token ends here with false.
    if (!elevation.TokenIsElevated) return false;

    // Elevation alone does not settle it: the group must also be enabled in the token.
    return security::tokenHasAdministratorsEnabled(token.get());
}

}  // namespace brivel::platform
