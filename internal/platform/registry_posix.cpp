// No registry natively: no key is ever there, and a watch only waits until it is stopped.
#include <condition_variable>

#include "common/mutex.h"
#include "platform/registry.h"

namespace brivel::platform {

Result<KeyValues> ReadMachineKey(const std::string&) {
    return KeyValues{};
}

namespace {

class StillKey final : public KeyWatch {
public:
    Result<void> arm() override { return {}; }
    Outcome wait(std::chrono::milliseconds limit) override EXCLUDES(mu_) {
        MutexLock lock(mu_);
        const bool stopped = cv_.wait_for(lock, limit, [this]() REQUIRES(mu_) { return stopped_; });
        return stopped ? Outcome::Stopped : Outcome::Quiet;
    }
    void stop() override EXCLUDES(mu_) {
        {
            MutexLock lock(mu_);
            stopped_ = true;
        }
        cv_.notify_all();
    }

private:
    Mutex mu_;
    std::condition_variable_any cv_;
    bool stopped_ GUARDED_BY(mu_) = false;
};

}  // namespace

Result<std::unique_ptr<KeyWatch>> WatchMachineKey(const std::string&) {
    return std::unique_ptr<KeyWatch>(std::make_unique<StillKey>());
}

}  // namespace brivel::platform
