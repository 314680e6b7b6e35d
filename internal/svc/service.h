// The connection state word, and the service-control handler of the service mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "common/mutex.h"
#include "platform/service.h"
#include "svc/host_seams.h"

namespace brivel::svc {

class StateHolder {
public:
    // The first value is stored directly: `since` stays empty until the first real change.
    explicit StateHolder(std::string initial) : state_(std::move(initial)) {}
    // Stores the word and stamps `since` when it differs from the current one.
    void Set(const std::string& state) EXCLUDES(mu_);
    // Set, for what operation `op` of the core supervisor (or a snapshot taken after it) calls
    // for; ignored when the word of a later operation is held already. Connections store their
    // word after the supervisor has returned, so two of them can store in the other order.
    void Follow(const std::string& state, uint64_t op) EXCLUDES(mu_);
    std::pair<std::string, std::string> Get() EXCLUDES(mu_);

private:
    void setLocked(const std::string& state) REQUIRES(mu_);

    Mutex mu_;
    std::string state_ GUARDED_BY(mu_);
    std::string since_ GUARDED_BY(mu_);
    uint64_t op_ GUARDED_BY(mu_) = 0;  // of the word held, when it came by Follow
};

// Wait hints of the pending states: long enough for the longest step of each (the start may launch
// the core; the stop may wait 10 s for the core to end), with progress reported every second.
inline constexpr uint32_t kStartWaitHintMs = 20000;
inline constexpr uint32_t kStopWaitHintMs = 20000;

// The service run: starts the host, reports the states to the service manager, and stops the host
// on a stop or shutdown control. The start and stop steps are the host's (the console run's too).
struct WindowsService {
    std::string Version;
    // How often a pending state reports progress (tests shorten it).
    std::chrono::milliseconds progressPeriod = std::chrono::seconds(1);
    // The clock and the network watch of the run (tests put their own).
    HostSeams seams;

    // Returns the Win32 exit code (0 or 1); it is never service-specific.
    uint32_t Execute(platform::ControlQueue& requests,
                     const std::function<void(const platform::ServiceStatus&)>& report);
};

}  // namespace brivel::svc
