// A time source that moves only when a test says so.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/time_source.h"

namespace brivel::testing {

class FakeTime final : public TimeSource {
public:
    TimePoint now() override {
        std::lock_guard<std::mutex> lock(mu_);
        return now_;
    }

    bool sleepFor(std::chrono::milliseconds d, std::stop_token stop) override {
        std::unique_lock<std::mutex> lock(mu_);
        const TimePoint deadline = now_ + d;
        ++sleepers_;
        cv_.notify_all();
        const bool full = cv_.wait(lock, stop, [&] { return now_ >= deadline; });
        --sleepers_;
        cv_.notify_all();
        return full;
    }

    void advance(std::chrono::milliseconds d) {
        std::lock_guard<std::mutex> lock(mu_);
        now_ += d;
        cv_.notify_all();
    }

    // Waits (in real time, as a safety net only) until at least n tasks sleep on this clock.
    bool waitForSleepers(int n, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return sleepers_ >= n; });
    }

    int sleepers() {
        std::lock_guard<std::mutex> lock(mu_);
        return sleepers_;
    }

private:
    std::mutex mu_;
    std::condition_variable_any cv_;
    TimePoint now_{std::chrono::hours(1000)};
    int sleepers_ = 0;
};

}  // namespace brivel::testing
