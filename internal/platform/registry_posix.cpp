// No registry natively: no key is ever there, and a watch only waits until it is stopped.
#include <condition_variable>
#include <mutex>

#include "platform/registry.h"

namespace brivel::platform {

Result<KeyValues> ReadMachineKey(const std::string&) {
    return KeyValues{};
}

namespace {

class StillKey final : public KeyWatch {
  public:
    Result<void> arm() override { return {}; }
    Outcome wait(std::chrono::milliseconds limit) override {
        std::unique_lock lock(mu_);
        const bool stopped = cv_.wait_for(lock, limit, [this] { return stopped_; });
        return stopped ? Outcome::Stopped : Outcome::Quiet;
    }
    void stop() override {
        {
            std::lock_guard lock(mu_);
            stopped_ = true;
        }
        cv_.notify_all();
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopped_ = false;
};

}  // namespace

Result<std::unique_ptr<KeyWatch>> WatchMachineKey(const std::string&) {
    return std::unique_ptr<KeyWatch>(std::make_unique<StillKey>());
}

}  // namespace brivel::platform
