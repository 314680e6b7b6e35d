// The queue between the service control handler and Execute.
#include "platform/service.h"

namespace brivel::platform {

void ControlQueue::push(ControlRequest r) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (ended_) return;
        items_.push_back(r);
    }
    cv_.notify_one();
}

void ControlQueue::end() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        ended_ = true;
    }
    cv_.notify_all();
}

std::optional<ControlRequest> ControlQueue::next() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !items_.empty() || ended_; });
    if (items_.empty()) return std::nullopt;
    ControlRequest r = items_.front();
    items_.pop_front();
    return r;
}

}  // namespace brivel::platform
