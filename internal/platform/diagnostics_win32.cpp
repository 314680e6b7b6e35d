// The system's version from ntdll (GetVersionEx answers what the manifest allows), the token's
// elevation, and the service's registration with the rights the access table gives anyone.
#include "platform/diagnostics.h"

#include <windows.h>

#include <vector>

#include "platform/access_win32.h"
#include "platform/system.h"
#include "platform/win32_util.h"

namespace brivel::platform {
namespace {

using win32::Narrow;
using win32::UniqueHandle;
using win32::UniqueScHandle;
using win32::Widen;

// Start types without a case of their own give 未知, so an unfamiliar value still shows up as text.
const char* startTypeText(DWORD t) {
    switch (t) {
        case SERVICE_AUTO_START: return "自动";
        case SERVICE_DEMAND_START: return "手动";
        case SERVICE_DISABLED: return "禁用";
        case SERVICE_BOOT_START: return "引导";
        case SERVICE_SYSTEM_START: return "系统";
        default: return "未知";
    }
}

const char* stateText(DWORD s) {
    switch (s) {
        case SERVICE_RUNNING: return "运行中";
        case SERVICE_STOPPED: return "已停止";
        case SERVICE_START_PENDING: return "正在启动";
        case SERVICE_STOP_PENDING: return "正在停止";
        case SERVICE_PAUSED: return "已暂停";
        default: return "未知";
    }
}

}  // namespace

// Each fact is read by itself: a call that fails leaves its field at the default, empty or false,
// and the others are still filled in.
SystemFacts ReadSystemFacts() {
    SystemFacts f;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    // The structure's first member is its own size, which RtlGetVersion expects to be set before
    // the call.
    OSVERSIONINFOW v{sizeof v};
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        if (auto get =
                reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
            get && get(&v) == 0) {
            f.system = "Windows " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) +
                       " (build " + std::to_string(v.dwBuildNumber) + ")";
        }
    }
    if (RunningUnderWine()) f.system += " under Wine";
    wchar_t name[256];
    DWORD len = 256;
    // On success len counts the terminating null too: for "bob" it is 4, and 3 characters are
    // converted.
    if (GetUserNameW(name, &len) && len > 0) f.account = Narrow(std::wstring_view(name, len - 1));
    UniqueHandle token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        TOKEN_ELEVATION_TYPE type{};
        DWORD got = 0;
        BYTE admins[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof admins;
        BOOL member = FALSE;
        // A null token stands for the calling thread's own identity. Only an enabled group counts,
        // so with a UAC-filtered token, where Administrators is deny-only, member stays FALSE, as
        // it does when either call fails.
        if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size))
            CheckTokenMembership(nullptr, admins, &member);
        f.elevated = member != FALSE;
        // A UAC-filtered token belongs to an administrator whose group is not in force now.
        const bool limited = GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &got) &&
                             type == TokenElevationTypeLimited;
        f.administrator = f.elevated || limited;
    }
    return f;
}

ServiceFacts ReadServiceFacts(const std::string& serviceName) {
    ServiceFacts f;
    UniqueScHandle scm(OpenSCManagerW(nullptr, nullptr, access::kScmQuery));
    if (!scm) {
        f.error = "服务管理器: " + OsErrorText(GetLastError());
        return f;
    }
    UniqueScHandle svc(OpenServiceW(scm.get(), Widen(serviceName).c_str(), access::kServiceReport));
    if (!svc) {
        const DWORD err = GetLastError();
        // A service that is not there is an answer, not a failure: registered stays false and
        // error stays empty.
        if (err != ERROR_SERVICE_DOES_NOT_EXIST) f.error = OsErrorText(err);
        return f;
    }
    f.registered = true;
    DWORD need = 0;
    // Called without a buffer, this only asks for the size. Should need stay 0, the buffer is a
    // single byte and the second call is skipped.
    QueryServiceConfigW(svc.get(), nullptr, 0, &need);
    std::vector<BYTE> buf(need ? need : 1);
    auto* cfg = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
    if (need && QueryServiceConfigW(svc.get(), cfg, need, &need)) {
        f.startType = startTypeText(cfg->dwStartType);
        // The pointer leads into buf, so the text has to be converted before buf goes out of
        // scope.
        if (cfg->lpBinaryPathName) f.path = Narrow(cfg->lpBinaryPathName);
    } else {
        f.error = "配置: " + OsErrorText(GetLastError());
    }
    SERVICE_STATUS_PROCESS st{};
    DWORD got = 0;
    // Asked even when the configuration could not be read, so state may be filled while error is
    // set. An earlier configuration error is kept rather than overwritten.
    if (QueryServiceStatusEx(svc.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &got)) {
        f.state = stateText(st.dwCurrentState);
    } else if (f.error.empty()) {
        f.error = "状态: " + OsErrorText(GetLastError());
    }
    return f;
}

}  // namespace brivel::platform
