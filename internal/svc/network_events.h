// What the service makes of a change of the machine's network: one log line and a poll at once.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "common/mutex.h"
#include "common/task_group.h"
#include "common/time_source.h"
#include "svc/log.h"

namespace brivel::svc {

// Changes come in bursts (an interface and its addresses and routes, one after another): those
// within this long of the first are one change.
inline constexpr std::chrono::seconds kNetworkBurst{2};

class NetworkEvents {
public:
    NetworkEvents(Logger& svcLog, std::function<void()> pollNow, TimeSource& time = RealTime());
    // The first change of a burst is logged and polls at once; the rest of the burst makes one
    // more poll when it is over, so the table shows where the network settled. Any thread.
    void Changed() EXCLUDES(mu_);

private:
    Logger& svcLog_;
    std::function<void()> pollNow_;
    TimeSource& time_;
    Mutex mu_;
    std::optional<TimeSource::TimePoint> burstEnds_ GUARDED_BY(mu_);
    bool trailing_ GUARDED_BY(mu_) = false;  // a poll waits for the burst's end
    TaskGroup tasks_;                        // last: joined before the fields above go away
};

}  // namespace brivel::svc
