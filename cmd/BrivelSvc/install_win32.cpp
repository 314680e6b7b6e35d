// Service registration through the service control manager.
#include <windows.h>

#include <thread>

#include "common/path_clean.h"
#include "install_win32.h"
#include "ipc/contract.h"
#include "platform/access_win32.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "svc/app.h"
#include "svc/config.h"
#include "svc/paths.h"
#include "svc/token.h"

namespace brivel::svcmain {
namespace {

using win32::Narrow;
using win32::Widen;

using win32::UniqueScHandle;

void say(const std::string& line) {
    platform::PrintOut(line + "\n");
}

// The structure takes a writable pointer, so the text is a local copy that lives until the call
// returns.
Result<void> setDescription(SC_HANDLE svc) {
    std::wstring text = Widen(kDescription);
    SERVICE_DESCRIPTIONW d{text.data()};
    if (!ChangeServiceConfig2W(svc, SERVICE_CONFIG_DESCRIPTION, &d)) return Fail(platform::LastOsError());
    return {};
}

// The service's own SID (NT SERVICE\BrivelSvc) in its token, so that an object can grant or deny
// this service by name. A system that does not know this level (Wine) has nothing to change, so
// ERROR_INVALID_LEVEL is not a failure here. (No required-privileges list: the service manager
// would take the other privileges of LocalSystem away from the process, and with it from the
// network core it starts, whose needs for its virtual adapter are the core's own.)
Result<void> setServiceSidType(SC_HANDLE svc) {
    SERVICE_SID_INFO sid{SERVICE_SID_TYPE_UNRESTRICTED};
    if (!ChangeServiceConfig2W(svc, SERVICE_CONFIG_SERVICE_SID_INFO, &sid) && GetLastError() != ERROR_INVALID_LEVEL)
        return Fail(platform::LastOsError());
    return {};
}

Result<UniqueScHandle> createService(SC_HANDLE scm, const std::string& self) {
    const std::wstring name = Widen(ipc::kServiceName);
    const std::wstring display = Widen(kDisplayName);
    const std::wstring binPath = Widen(BinaryPathFor(self));
    UniqueScHandle h(CreateServiceW(scm, name.c_str(), display.c_str(), platform::access::kServiceInstall,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE,
                                    binPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!h) return Fail(platform::LastOsError());
    if (auto r = setDescription(h.get()); !r) {
        DeleteService(h.get());
        return Fail(r.error());
    }
    if (auto r = setServiceSidType(h.get()); !r) {
        DeleteService(h.get());
        return Fail(r.error());
    }
    return h;
}

// Brings an existing registration to the settings of a new one; path, account, group and
// dependencies stay as they are.
Result<void> updateService(SC_HANDLE svc) {
    const std::wstring display = Widen(kDisplayName);
    if (!ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, display.c_str()))
        return Fail(platform::LastOsError());
    if (auto r = setDescription(svc); !r) return r;
    // The values a new registration has (see setServiceSidType for ERROR_INVALID_LEVEL).
    if (auto r = setServiceSidType(svc); !r) return r;
    SERVICE_DELAYED_AUTO_START_INFO delayed{FALSE};
    if (!ChangeServiceConfig2W(svc, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed) &&
        GetLastError() != ERROR_INVALID_LEVEL)
        return Fail(platform::LastOsError());
    return {};
}

// Stops the service and waits until it has stopped. A service still starting refuses the stop
// (ERROR_SERVICE_CANNOT_ACCEPT_CTRL) and would keep running after a delete, marked for deletion
// for good: ask again until it has stopped. The bound covers the service's own stop wait (the
// core may take 10 s to end).
void stopAndWait(SC_HANDLE service) {
    // At most 100 rounds of 300 ms, so about 30 s. Nothing is returned when the time runs out: a
    // caller that depends on the stop has to query the state again.
    SERVICE_STATUS st{};
    for (int i = 0; i < 100; ++i) {
        if (!QueryServiceStatus(service, &st) || st.dwCurrentState == SERVICE_STOPPED) break;
        // No second stop is sent while one is pending. The result is ignored because a refused
        // request is simply repeated in the next round.
        if (st.dwCurrentState != SERVICE_STOP_PENDING) ControlService(service, SERVICE_CONTROL_STOP, &st);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

// The first call passes no buffer and is expected to fail; it serves to learn the size in bytes.
// That size exceeds the structure's own, since the strings it points to are stored in the same
// buffer, so the path is converted before buf is released.
Result<std::string> registeredPath(SC_HANDLE svc) {
    DWORD needed = 0;
    QueryServiceConfigW(svc, nullptr, 0, &needed);
    if (needed == 0) return Fail(platform::LastOsError());
    std::vector<char> buf(needed);
    auto* cfg = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
    if (!QueryServiceConfigW(svc, cfg, needed, &needed)) return Fail(platform::LastOsError());
    return Narrow(cfg->lpBinaryPathName ? cfg->lpBinaryPathName : L"");
}

}  // namespace

// With the default policy this gives three restart entries, after 5,000, 30,000 and 60,000 ms;
// Windows repeats the last one for further failures until the count is reset.
FailureActionsW BuildFailureActions(const FailurePolicy& policy) {
    FailureActionsW f;
    for (uint32_t delay : policy.restartDelaysMs) f.actions.push_back(SC_ACTION{SC_ACTION_RESTART, delay});
    f.info.dwResetPeriod = policy.resetPeriodSeconds;
    f.info.lpRebootMsg = nullptr;
    f.info.lpCommand = nullptr;
    f.info.cActions = static_cast<DWORD>(f.actions.size());
    // Points into the elements of f.actions, so it is set after the last push_back, which could
    // move them. The list must stay alive and unchanged until ChangeServiceConfig2W has read it.
    f.info.lpsaActions = f.actions.data();
    return f;
}

std::string NetshPath() {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // When the buffer is too small the function returns the size it needs, so a value of MAX_PATH
    // or more means dir holds no usable path.
    if (n == 0 || n >= MAX_PATH) return "C:\\Windows\\System32\\netsh.exe";
    return Narrow(std::wstring(dir, n)) + "\\netsh.exe";
}

// A tool that can't be started, a failed wait and a non-zero exit status all come back as errors,
// so callers need a single check.
CommandRunner SystemCommandRunner() {
    return [](const std::string& exe, const std::vector<std::string>& args) -> Result<void> {
        platform::LaunchSpec plan;
        plan.exe = exe;
        plan.args = args;
        auto child = platform::SystemLauncher().launch(plan);
        if (!child) return Fail(child.error().error);
        auto code = (*child)->wait();
        if (!code) return Fail(code.error());
        if (*code != 0) return Fail(platform::ExitStatusText(*code));
        return {};
    };
}

Result<void> installService(const CommandRunner& run) {
    auto started = svc::SelfPath();
    if (!started) return Fail(started.error());
    // SYSTEM will run this program, the core and the CLI from this folder, the CLI every 3 s, at
    // every boot: a folder anyone else may write to, or a way to it that anyone else may change or
    // that passes a link (which its owner may point elsewhere later), would let them run code as
    // SYSTEM. The service is registered by the path the system resolves, never the one typed.
    auto self = platform::CheckProgramPath(*started);
    for (const std::string& program : {svc::CoreExePath(), svc::CliExePath()}) {
        if (!self) break;
        const std::string path = JoinPath({DirName(*self), BaseName(program)});
        if (platform::Stat(path)) {  // one not there yet is no risk
            if (auto judged = platform::CheckProgramPath(path); !judged) self = Fail(judged.error());
        }
    }
    if (!self) {
        return Fail(Error("拒绝安装: 服务以 SYSTEM 身份运行 " + svc::InstallDir() +
                              " 中的程序, 而这个目录或其中的程序不只由管理员控制(" + self.error().message +
                              ")。请把程序放到 Program Files 下(例如 %ProgramFiles%\\Brivel, 安装程序的默认位置)再安装",
                          self.error().code));
    }
    UniqueScHandle scm(OpenSCManagerW(nullptr, nullptr, platform::access::kScmInstall));
    if (!scm) return Fail(Wrap("连不上服务管理器(是不是没用管理员运行?)", platform::LastOsError()));

    const std::wstring name = Widen(ipc::kServiceName);
    UniqueScHandle service(OpenServiceW(scm.get(), name.c_str(), platform::access::kServiceInstall));
    if (!service) {
        auto created = createService(scm.get(), *self);
        if (!created) return Fail(Wrap("创建服务失败", created.error()));
        service = std::move(*created);
    } else {
        auto path = registeredPath(service.get());
        if (path && SameExecutable(*path, *self)) {
            say("服务已存在, 更新配置…");
            if (auto r = updateService(service.get()); !r) return Fail(Wrap("更新服务配置失败", r.error()));
        } else {
            say("服务已存在但指向旧路径, 重新注册…");
            SERVICE_STATUS st{};
            ControlService(service.get(), SERVICE_CONTROL_STOP, &st);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            DeleteService(service.get());
            service.reset();
            auto created = createService(scm.get(), *self);
            if (!created) return Fail(Wrap("重建服务失败", created.error()));
            service = std::move(*created);
        }
    }

    FailureActionsW actions = BuildFailureActions(FailurePolicy{});
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &actions.info)) {
        say("警告: 设置失败恢复策略失败: " + platform::LastOsError().message);
    }
    auto dirs = svc::EnsureDirs();
    for (const std::string& note : svc::TakeDataFolderNotes()) say(note);
    if (!dirs) return Fail(dirs.error());
    if (auto t = svc::EnsureToken(); !t) return Fail(t.error());
    addFirewallRules(*self, JoinPath({DirName(*self), BaseName(svc::CoreExePath())}), run);

    if (!StartServiceW(service.get(), 0, nullptr)) {
        const DWORD err = GetLastError();
        if (err != ERROR_SERVICE_ALREADY_RUNNING) return Fail(Wrap("启动服务失败", platform::OsError(err)));
    }
    say(std::string("已安装并启动: ") + ipc::kServiceName);
    say("配置文件: " + svc::ConfigPath());
    return {};
}

Result<void> uninstallService(const CommandRunner& run) {
    UniqueScHandle scm(OpenSCManagerW(nullptr, nullptr, platform::access::kScmInstall));
    if (!scm) return Fail(Wrap("连不上服务管理器(是不是没用管理员运行?)", platform::LastOsError()));
    const std::wstring name = Widen(ipc::kServiceName);
    UniqueScHandle service(OpenServiceW(scm.get(), name.c_str(), platform::access::kServiceInstall));
    if (!service) {
        say("服务不存在, 无事可做");
        // Rules can outlast the registration, for example when an earlier run ended between
        // deleting the service and removing them.
        removeFirewallRules(run);
        return {};
    }
    stopAndWait(service.get());
    // On failure the firewall rules stay, as they are removed after the registration is gone.
    if (!DeleteService(service.get())) return Fail(Wrap("删除服务失败", platform::LastOsError()));
    removeFirewallRules(run);
    say("服务已卸载");
    return {};
}

// False means there was nothing to restart: the service isn't registered or is already stopped.
// Neither case starts it.
Result<bool> restartServiceIfRunning() {
    UniqueScHandle scm(OpenSCManagerW(nullptr, nullptr, platform::access::kScmQuery));
    if (!scm) return Fail(Wrap("连不上服务管理器", platform::LastOsError()));
    const std::wstring name = Widen(ipc::kServiceName);
    UniqueScHandle service(OpenServiceW(scm.get(), name.c_str(), platform::access::kServiceRestart));
    if (!service) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return false;
        return Fail(Wrap("打开服务失败", platform::LastOsError()));
    }
    SERVICE_STATUS st{};
    if (!QueryServiceStatus(service.get(), &st)) return Fail(Wrap("查询服务状态失败", platform::LastOsError()));
    // Any state but stopped goes through the restart, including a service that is still starting,
    // since it may have read the old settings.
    if (st.dwCurrentState == SERVICE_STOPPED) return false;
    stopAndWait(service.get());
    // stopAndWait may have given up, and a start would then fail because the old process is still
    // running.
    if (!QueryServiceStatus(service.get(), &st) || st.dwCurrentState != SERVICE_STOPPED)
        return Fail(Error("服务没有停下来, 仍按旧配置运行"));
    if (!StartServiceW(service.get(), 0, nullptr)) return Fail(Wrap("启动服务失败", platform::LastOsError()));
    return true;
}

}  // namespace brivel::svcmain
