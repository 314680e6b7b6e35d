// StartServiceCtrlDispatcher glue: the handler queues requests, Execute reports statuses.
#include "platform/service.h"

#include <windows.h>

#include "platform/system.h"
#include "platform/win32_util.h"

namespace brivel::platform {
namespace {

struct DispatchState {
    std::wstring name;
    ServiceMain main;
    SERVICE_STATUS_HANDLE handle = nullptr;
    Mutex mu;
    ServiceStatus last GUARDED_BY(mu);
    ControlQueue queue;  // lives as long as the process: the handler may run after Execute ended
};

DispatchState& state() {
    static DispatchState s;
    return s;
}

void report(const ServiceStatus& st) {
    DispatchState& s = state();
    MutexLock lock(s.mu);
    s.last = st;
    SERVICE_STATUS ss{};
    ss.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    ss.dwCurrentState = st.state;
    ss.dwControlsAccepted = st.accepts;
    ss.dwWin32ExitCode = st.win32ExitCode;
    ss.dwCheckPoint = st.checkPoint;
    ss.dwWaitHint = st.waitHint;
    SetServiceStatus(s.handle, &ss);
}

DWORD WINAPI handler(DWORD control, DWORD eventType, LPVOID, LPVOID) {
    if (!ServiceHandlesControl(control)) return ERROR_CALL_NOT_IMPLEMENTED;
    DispatchState& s = state();
    ControlRequest r;
    r.control = control;
    r.eventType = eventType;
    {
        MutexLock lock(s.mu);
        r.current = s.last;
    }
    s.queue.push(r);
    return NO_ERROR;
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    DispatchState& s = state();
    s.handle = RegisterServiceCtrlHandlerExW(s.name.c_str(), handler, nullptr);
    if (!s.handle) return;
    uint32_t exitCode = 1;
    try {
        exitCode = s.main(s.queue, report);
    } catch (...) {
        // An exception must not leave a callback called by the system; it becomes the exit code of
        // the stopped status below.
        exitCode = ERROR_EXCEPTION_IN_SERVICE;
    }
    ServiceStatus stopped;
    stopped.state = kSvcStopped;
    stopped.win32ExitCode = exitCode;
    report(stopped);
}

}  // namespace

Result<void> RunServiceDispatcher(const std::string& name, ServiceMain main) {
    DispatchState& s = state();
    s.name = win32::Widen(name);
    s.main = std::move(main);
    // The table points into s.name, which therefore has to stay unchanged while the dispatcher
    // runs.
    SERVICE_TABLE_ENTRYW table[] = {{s.name.data(), serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) return Fail(LastOsError());
    return {};
}

}  // namespace brivel::platform
