// StateHolder and the service-mode handler.
#include "svc/service.h"

#include "ipc/records.h"
#include "svc/app.h"
#include "svc/paths.h"

namespace brivel::svc {

void StateHolder::Set(const std::string& state) {
    MutexLock lock(mu_);
    setLocked(state);
}

void StateHolder::Follow(const std::string& state, uint64_t op) {
    MutexLock lock(mu_);
    if (op < op_) return;
    op_ = op;
    setLocked(state);
}

void StateHolder::setLocked(const std::string& state) {
    if (state == state_) return;
    state_ = state;
    since_ = nowISO();
}

std::pair<std::string, std::string> StateHolder::Get() {
    MutexLock lock(mu_);
    return {state_, since_};
}

uint32_t WindowsService::Execute(platform::ControlQueue& requests,
                                 const std::function<void(const platform::ServiceStatus&)>& report) {
    auto status = [&](uint32_t state, uint32_t accepts, uint32_t exitCode = 0) {
        platform::ServiceStatus s;
        s.state = state;
        s.accepts = accepts;
        s.win32ExitCode = exitCode;
        report(s);
    };
    platform::PendingProgress starting(report, platform::kSvcStartPending, kStartWaitHintMs, progressPeriod);
    ServiceHost host(Version, seams);
    auto started = host.Start(fmt::format("服务启动 v{} ({})", Version, InstallDir()), [&] { starting.step(); });
    starting.finish();
    if (!started) {
        host.svcLog().Writef("初始化失败: {}", started.error().message);
        // This report already carries the exit code: once a service has reported that it stopped,
        // its process may end before the dispatcher's own final report gets through.
        status(platform::kSvcStopped, 0, 1);
        return 1;
    }

    // Power events: a machine that wakes from sleep gets its table at once, and a core whose
    // connections did not survive the sleep is restarted.
    status(platform::kSvcRunning, platform::kAcceptStop | platform::kAcceptShutdown | platform::kAcceptPowerEvent);
    host.svcLog().Write("服务就绪");

    while (auto req = requests.next()) {
        switch (req->control) {
            case platform::kControlStop:
            case platform::kControlShutdown: {
                // Stopping the core may wait up to 10 s for it to end: the manager hears of
                // progress meanwhile.
                platform::PendingProgress stopping(report, platform::kSvcStopPending, kStopWaitHintMs, progressPeriod);
                host.Stop("服务停止", [&] { stopping.step(); });
                return 0;
            }
            case platform::kControlInterrogate: report(req->current); break;
            case platform::kControlPowerEvent: host.PowerEvent(req->eventType); break;
            default: break;
        }
    }
    return 0;
}

}  // namespace brivel::svc
