// The queue between the service control handler and Execute.
#include "platform/service.h"

namespace brivel::platform {

bool ServiceHandlesControl(uint32_t control) {
    return control == kControlStop || control == kControlShutdown || control == kControlInterrogate ||
           control == kControlPowerEvent;
}

PendingProgress::PendingProgress(const StatusSink& report, uint32_t state, uint32_t waitHintMs,
                                 std::chrono::milliseconds period, uint32_t firstCheckPoint)
    : report_(report), period_(period) {
    status_.state = state;
    status_.waitHint = waitHintMs;
    status_.checkPoint = firstCheckPoint;
    {
        MutexLock lock(mu_);
        reportLocked();
    }
    ticker_ = std::thread([this] {
        try {
            MutexLock lock(mu_);
            while (!cv_.wait_for(lock, period_, [this]() REQUIRES(mu_) { return done_; })) {
                ++status_.checkPoint;
                reportLocked();
            }
        } catch (...) {
            // A report that cannot be made is a report the manager does not get; the step goes on.
        }
    });
}

PendingProgress::~PendingProgress() {
    finish();
}

void PendingProgress::reportLocked() {
    // Runs with mu_ held, so a sink that called step() or finish() on the same object would
    // deadlock.
    report_(status_);
}

void PendingProgress::step() {
    MutexLock lock(mu_);
    if (done_) return;
    ++status_.checkPoint;
    reportLocked();
}

void PendingProgress::finish() {
    {
        MutexLock lock(mu_);
        done_ = true;
    }
    cv_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

void ControlQueue::push(ControlRequest r) {
    {
        MutexLock lock(mu_);
        if (ended_) return;
        items_.push_back(r);
    }
    cv_.notify_one();
}

void ControlQueue::end() {
    {
        MutexLock lock(mu_);
        ended_ = true;
    }
    cv_.notify_all();
}

std::optional<ControlRequest> ControlQueue::next() {
    MutexLock lock(mu_);
    cv_.wait(lock, [this]() REQUIRES(mu_) { return !items_.empty() || ended_; });
    if (items_.empty()) return std::nullopt;
    ControlRequest r = items_.front();
    items_.pop_front();
    return r;
}

}  // namespace brivel::platform
