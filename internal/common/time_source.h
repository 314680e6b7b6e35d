// Monotonic time and interruptible sleeps behind one seam, so back-off and time-outs are testable.
#pragma once

#include <chrono>
#include <initializer_list>
#include <stop_token>

namespace brivel {

class TimeSource {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~TimeSource() = default;
    virtual TimePoint now() = 0;
    // Sleeps for d unless stop is requested first; true when the whole time passed.
    virtual bool sleepFor(std::chrono::milliseconds d, std::stop_token stop) = 0;
    // The same, ended by whichever of the tokens is stopped first. Use it rather than a stop
    // callback of one's own that relays to another token: on Windows such a relay can hang its
    // owner (see time_source.cpp). Here, for clocks of tests, a relay to sleepFor.
    virtual bool sleepForAny(std::chrono::milliseconds d, std::initializer_list<std::stop_token> stops);
};

// The system's steady clock.
TimeSource& RealTime();

}  // namespace brivel
