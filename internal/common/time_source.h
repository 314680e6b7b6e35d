// Monotonic time and interruptible sleeps behind one seam, so back-off and time-outs are testable.
#pragma once

#include <chrono>
#include <stop_token>

namespace brivel {

class TimeSource {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~TimeSource() = default;
    virtual TimePoint now() = 0;
    // Sleeps for d unless stop is requested first; true when the whole time passed.
    virtual bool sleepFor(std::chrono::milliseconds d, std::stop_token stop) = 0;
};

// The system's steady clock.
TimeSource& RealTime();

}  // namespace brivel
