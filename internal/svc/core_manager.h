// CoreManager keeps the network core running: start, output copying, restart with back-off, kill.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/task_group.h"
#include "common/time_source.h"
#include "ipc/records.h"
#include "platform/process.h"
#include "svc/log.h"
#include "svc/supervision.h"

namespace brivel::svc {

// Where the manager finds the core; the defaults are the install directory's.
struct CoreLocation {
    std::function<std::string()> exePath;
    std::function<std::string()> installDir;
};
CoreLocation DefaultCoreLocation();

class CoreManager final : public CoreSupervisor {
public:
    explicit CoreManager(Logger& log, platform::ProcessLauncher& launcher = platform::SystemLauncher(),
                         TimeSource& time = RealTime(), CoreLocation where = DefaultCoreLocation());
    ~CoreManager() override;

    Result<void> Start(const ipc::Config& cfg) override;
    void Stop() override;
    CoreSnapshot Snapshot() override;
    std::optional<ipc::Config> WantedConfig() override;

    // Back-off before restart n of a series: 5 s times n, at most 30 s.
    static std::chrono::seconds BackoffDelay(int64_t n);

private:
    Result<void> startLocked(const ipc::Config& cfg);
    void spawnLocked(const std::string& reason);
    void killLocked();
    void watchExit(std::shared_ptr<platform::Child> child, uint64_t gen);
    void delayedRestart(std::stop_token stop, uint64_t gen, std::chrono::seconds delay, int64_t n);

    std::mutex mu_;
    std::shared_ptr<platform::Child> cmd_;
    ipc::Config cfg_;
    bool running_ = false;
    int64_t pid_ = 0;
    int64_t restarts_ = 0;
    bool stopped_ = false;
    bool wanted_ = false;  // started and not stopped since: cfg_ is what the core runs with
    uint64_t gen_ = 0;
    TimeSource::TimePoint startedAt_{};
    Logger& log_;
    std::string lastErr_;

    platform::ProcessLauncher& launcher_;
    TimeSource& time_;
    CoreLocation where_;
    TaskGroup tasks_;  // last: its destructor joins tasks that use the fields above
};

// Copies a stream's lines into the log as "[tag] line". Lines may be 1 MiB with their end; a longer
// one is logged cut at that size and the rest of it skipped, so later lines still arrive and the
// writer never blocks on a full pipe.
void pump(platform::ReadStream& stream, const std::string& tag, Logger& log);

// Go-style duration text for whole seconds: "5s", "30s", "1m0s".
std::string DurationText(std::chrono::seconds d);

}  // namespace brivel::svc
