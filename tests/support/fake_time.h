// A time source that moves only when a test says so.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <set>

#include "common/time_source.h"

namespace brivel::testing {

class FakeTime final : public TimeSource {
public:
    TimePoint now() override {
        std::lock_guard<std::mutex> lock(mu_);
        return now_;
    }

    bool sleepFor(std::chrono::milliseconds d, std::stop_token stop) override { return sleepForAny(d, {stop}); }

    // The tokens are looked at in short real-time slices rather than through stop callbacks: on
    // Windows a stop callback that another thread runs while its owner destroys it can hang the
    // owner (see the real clock). The clock's own moves wake the sleepers at once.
    bool sleepForAny(std::chrono::milliseconds d, std::initializer_list<std::stop_token> stops) override {
        std::unique_lock<std::mutex> lock(mu_);
        const TimePoint deadline = now_ + d;
        const auto mine = deadlines_.insert(deadline);
        cv_.notify_all();
        auto stopped = [&] {
            for (const std::stop_token& stop : stops)
                if (stop.stop_requested()) return true;
            return false;
        };
        auto slice = std::chrono::milliseconds(1);
        while (now_ < deadline && !stopped()) {
            cv_.wait_for(lock, slice);
            slice = std::min(slice * 2, std::chrono::milliseconds(20));
        }
        const bool full = now_ >= deadline;
        deadlines_.erase(mine);
        cv_.notify_all();
        return full;
    }

    void advance(std::chrono::milliseconds d) {
        std::lock_guard<std::mutex> lock(mu_);
        now_ += d;
        cv_.notify_all();
    }

    // Waits (in real time, as a safety net only) until at least n tasks sleep on this clock.
    // A task whose deadline an advance has passed no longer counts, even before its thread has
    // woken: after advance(), this waits for the woken tasks to go back to sleep.
    bool waitForSleepers(int n, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return asleep() >= n; });
    }

    // Waits (real time, safety net) until a task sleeps that is due exactly `in` from now: a wait
    // of that length has begun (and none of the clock's time has passed since).
    bool waitForSleeperDue(std::chrono::milliseconds in, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return deadlines_.count(now_ + in) > 0; });
    }

    int sleepers() {
        std::lock_guard<std::mutex> lock(mu_);
        return asleep();
    }

private:
    std::mutex mu_;
    std::condition_variable_any cv_;
    TimePoint now_{std::chrono::hours(1000)};
    std::multiset<TimePoint> deadlines_;  // of the tasks in sleepFor
    int asleep() const { return static_cast<int>(std::distance(deadlines_.upper_bound(now_), deadlines_.end())); }
};

}  // namespace brivel::testing
