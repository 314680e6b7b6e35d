// The real time source.
#include "common/time_source.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/mutex.h"

namespace brivel {
namespace {

class SteadyTime final : public TimeSource {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    bool sleepFor(std::chrono::milliseconds d, std::stop_token stop) override { return sleepForAny(d, {stop}); }

#ifdef _WIN32
    // No stop callback here: with MinGW's C++ library, a stop callback that another thread runs
    // while its owner wakes and destroys it can hang that owner for good (the semaphore the
    // destructor waits on loses the wake-up, as std::atomic::wait does without a futex), and a
    // stop can always arrive just as a sleep ends on its own. The tokens are looked at instead, in
    // slices that start short (a stop soon after the start, as when a poll's tool exits, is seen at
    // once) and grow to a tenth of a second.
    bool sleepForAny(std::chrono::milliseconds d, std::initializer_list<std::stop_token> stops) override {
        const auto deadline = now() + d;
        auto stopped = [&] {
            for (const std::stop_token& stop : stops)
                if (stop.stop_requested()) return true;
            return false;
        };
        std::mutex m;
        std::unique_lock<std::mutex> lock(m);
        std::condition_variable cv;
        auto slice = std::chrono::milliseconds(1);
        while (!stopped()) {
            const auto left = deadline - now();
            if (left <= TimePoint::duration::zero()) return true;
            cv.wait_for(lock, std::min<TimePoint::duration>(slice, left));
            slice = std::min(slice * 2, std::chrono::milliseconds(100));
        }
        return false;
    }
#else
    bool sleepForAny(std::chrono::milliseconds d, std::initializer_list<std::stop_token> stops) override {
        const auto deadline = now() + d;
        std::stop_source any;
        std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> relays;
        for (const std::stop_token& stop : stops)
            relays.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(
                stop, std::function<void()>([&any] { any.request_stop(); })));
        Mutex m;
        MutexLock lock(m);
        std::condition_variable_any cv;
        cv.wait_until(lock, any.get_token(), deadline, [] { return false; });
        return !any.stop_requested() && now() >= deadline;
    }
#endif
};

}  // namespace

bool TimeSource::sleepForAny(std::chrono::milliseconds d, std::initializer_list<std::stop_token> stops) {
    std::stop_source any;
    std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> relays;
    for (const std::stop_token& stop : stops)
        relays.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(
            stop, std::function<void()>([&any] { any.request_stop(); })));
    return sleepFor(d, any.get_token());
}

TimeSource& RealTime() {
    static SteadyTime t;
    return t;
}

}  // namespace brivel
