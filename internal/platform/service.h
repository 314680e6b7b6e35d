// The Windows service dispatcher, reduced to a control-request queue and a status sink.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/error.h"
#include "common/mutex.h"

namespace brivel::platform {

// Values as the service control manager defines them.
inline constexpr uint32_t kSvcStopped = 1;
inline constexpr uint32_t kSvcStartPending = 2;
inline constexpr uint32_t kSvcStopPending = 3;
inline constexpr uint32_t kSvcRunning = 4;
inline constexpr uint32_t kAcceptStop = 0x1;
inline constexpr uint32_t kAcceptShutdown = 0x4;
inline constexpr uint32_t kAcceptPowerEvent = 0x40;
inline constexpr uint32_t kControlStop = 1;
inline constexpr uint32_t kControlInterrogate = 4;
inline constexpr uint32_t kControlShutdown = 5;
inline constexpr uint32_t kControlPowerEvent = 13;
// The event types of a power event that the service acts on (PBT_…).
inline constexpr uint32_t kPowerSuspend = 0x4;
inline constexpr uint32_t kPowerResumeAutomatic = 0x12;

// What the control handler tells the service manager about a control: the service handles stop,
// shutdown, interrogate and power events; any other control is refused with
// ERROR_CALL_NOT_IMPLEMENTED.
bool ServiceHandlesControl(uint32_t control);

struct ServiceStatus {
    uint32_t state = 0;
    uint32_t accepts = 0;
    uint32_t win32ExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

struct ControlRequest {
    uint32_t control = 0;
    ServiceStatus current;   // the last status reported, for interrogate
    uint32_t eventType = 0;  // of a power event
};

// Control requests handed from the dispatcher's handler to Execute, one at a time.
class ControlQueue {
public:
    void push(ControlRequest r) EXCLUDES(mu_);
    void end() EXCLUDES(mu_);
    // The next request, or nothing once the queue has ended and is empty.
    std::optional<ControlRequest> next() EXCLUDES(mu_);

private:
    Mutex mu_;
    std::condition_variable_any cv_;
    std::deque<ControlRequest> items_ GUARDED_BY(mu_);
    bool ended_ GUARDED_BY(mu_) = false;
};

using StatusSink = std::function<void(const ServiceStatus&)>;

// While a long step runs in a pending state, tells the service manager every `period` that the
// step is still making progress: the same state with a check point one higher and the same wait
// hint. Reports begin with check point `firstCheckPoint` at construction; finish() (or the
// destructor) returns only after the last report, so no pending report can follow the next state.
class PendingProgress {
public:
    PendingProgress(const StatusSink& report, uint32_t state, uint32_t waitHintMs,
                    std::chrono::milliseconds period = std::chrono::seconds(1), uint32_t firstCheckPoint = 1);
    ~PendingProgress();
    PendingProgress(const PendingProgress&) = delete;
    PendingProgress& operator=(const PendingProgress&) = delete;
    // Reports the next check point at once (a step of the sequence has ended).
    void step() EXCLUDES(mu_);
    void finish() EXCLUDES(mu_);

private:
    void reportLocked() REQUIRES(mu_);
    const StatusSink& report_;
    ServiceStatus status_ GUARDED_BY(mu_);
    std::chrono::milliseconds period_;
    Mutex mu_;
    std::condition_variable_any cv_;
    bool done_ GUARDED_BY(mu_) = false;
    std::thread ticker_;
};

// What the service program runs: Execute gets the requests and reports statuses; it returns the
// Win32 exit code (never service-specific here).
using ServiceMain =
    std::function<uint32_t(ControlQueue& requests, const std::function<void(const ServiceStatus&)>& report)>;

// Runs the dispatcher for an own-process service; returns when the service has stopped.
Result<void> RunServiceDispatcher(const std::string& name, ServiceMain main);

}  // namespace brivel::platform
