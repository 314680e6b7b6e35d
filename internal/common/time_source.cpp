// The real time source.
#include "common/time_source.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace brivel {
namespace {

class SteadyTime final : public TimeSource {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    bool sleepFor(std::chrono::milliseconds d, std::stop_token stop) override {
        std::mutex m;
        std::unique_lock<std::mutex> lock(m);
        const auto deadline = now() + d;
#ifdef _WIN32
        // No stop callback here: with MinGW's C++ library, a stop callback that another thread
        // runs while its owner wakes and destroys it can hang that owner for good (the semaphore
        // the destructor waits on loses the wake-up, as std::atomic::wait does without a futex).
        // The token is looked at instead, in slices that start short (a stop soon after the start,
        // as when a poll's tool exits, is seen at once) and grow to a tenth of a second.
        std::condition_variable cv;
        auto slice = std::chrono::milliseconds(1);
        while (!stop.stop_requested()) {
            const auto left = deadline - now();
            if (left <= TimePoint::duration::zero()) return true;
            cv.wait_for(lock, std::min<TimePoint::duration>(slice, left));
            slice = std::min(slice * 2, std::chrono::milliseconds(100));
        }
        return false;
#else
        std::condition_variable_any cv;
        cv.wait_until(lock, stop, deadline, [] { return false; });
        return !stop.stop_requested() && now() >= deadline;
#endif
    }
};

}  // namespace

TimeSource& RealTime() {
    static SteadyTime t;
    return t;
}

}  // namespace brivel
