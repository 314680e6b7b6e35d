// The real time source.
#include "common/time_source.h"

#include <condition_variable>
#include <mutex>

namespace brivel {
namespace {

// Reads the steady clock and sleeps on a private condition variable that a stop request can
// interrupt.
class SteadyTime final : public TimeSource {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    bool sleepFor(std::chrono::milliseconds d, std::stop_token stop) override {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock<std::mutex> lock(m);
        const auto deadline = now() + d;
        // The predicate stays false, so spurious wake-ups go back to waiting; the deadline or a
        // stop request ends it.
        cv.wait_until(lock, stop, deadline, [] { return false; });
        return !stop.stop_requested() && now() >= deadline;
    }
};

}  // namespace

TimeSource& RealTime() {
    static SteadyTime t;
    return t;
}

}  // namespace brivel
