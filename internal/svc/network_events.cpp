// Network changes: bursts coalesced, the first logged, polls at once.
#include "svc/network_events.h"

namespace brivel::svc {

NetworkEvents::NetworkEvents(Logger& svcLog, std::function<void()> pollNow, TimeSource& time)
    : svcLog_(svcLog), pollNow_(std::move(pollNow)), time_(time) {}

void NetworkEvents::Changed() {
    {
        MutexLock lock(mu_);
        const auto now = time_.now();
        if (burstEnds_ && now < *burstEnds_) {
            if (trailing_) return;
            trailing_ = true;
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*burstEnds_ - now);
            tasks_.spawn([this, wait](std::stop_token stop) {
                if (!time_.sleepFor(wait, stop)) return;
                {
                    MutexLock lock(mu_);
                    trailing_ = false;
                }
                pollNow_();
            });
            return;
        }
        burstEnds_ = now + kNetworkBurst;
    }
    svcLog_.Write("网络变化, 立即刷新节点表");
    pollNow_();
}

}  // namespace brivel::svc
