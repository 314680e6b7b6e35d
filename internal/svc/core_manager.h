// CoreManager keeps the network core running: start, output copying, restart with back-off, kill.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/mutex.h"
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

// A running core whose query tool gets no answer for this long (every poll of the span failed or
// timed out) has hung: it is ended and started again like a core that exited.
inline constexpr std::chrono::seconds kUnansweredLimit{20};
// After the machine resumed from sleep, the time the core has to report its local row again before
// it is restarted the same way (its connections may not have survived the sleep).
inline constexpr std::chrono::seconds kResumeLimit{30};

class CoreManager final : public CoreSupervisor {
public:
    explicit CoreManager(Logger& log, platform::ProcessLauncher& launcher = platform::SystemLauncher(),
                         TimeSource& time = RealTime(), CoreLocation where = DefaultCoreLocation());
    ~CoreManager() override { Shutdown(); }

    Result<void> Start(const ipc::Config& cfg, uint64_t* op = nullptr) override EXCLUDES(mu_);
    void Stop(uint64_t* op = nullptr) override EXCLUDES(mu_);
    CoreSnapshot Snapshot() override EXCLUDES(mu_);
    void Answered(const PollReport& report) override EXCLUDES(mu_);
    // The machine resumed from sleep: the core that runs now has kResumeLimit to report its local
    // row. Silence from before the sleep no longer counts.
    void Resumed() EXCLUDES(mu_);
    // A resume still waits for the core's local row (tests).
    bool watchingResume() EXCLUDES(mu_);
    // Ends the core for good and waits for the work in the background (a pending restart, a
    // resume's watch): the service's stop. The service keeps its objects to the end of the process,
    // so no destructor would do it there.
    void Shutdown() EXCLUDES(mu_);
    std::optional<ipc::Config> WantedConfig() override EXCLUDES(mu_);

    // Back-off before restart n of a series: 5 s times n, at most 30 s.
    static std::chrono::seconds BackoffDelay(int64_t n);

private:
    Result<void> startLocked(const ipc::Config& cfg) REQUIRES(mu_);
    void spawnLocked(const std::string& reason) REQUIRES(mu_);
    void killLocked() REQUIRES(mu_);
    void watchExit(std::shared_ptr<platform::Child> child, uint64_t gen) EXCLUDES(mu_);
    void delayedRestart(std::stop_token stop, uint64_t gen, std::chrono::seconds delay, int64_t n) EXCLUDES(mu_);
    // Ends a core that runs but does not answer and starts it again after the back-off, counted
    // as a restart, as after an exit.
    void restartSilentLocked(const std::string& why) REQUIRES(mu_);
    void checkAfterResume(std::stop_token stop, uint64_t gen) EXCLUDES(mu_);

    Mutex mu_;
    std::shared_ptr<platform::Child> cmd_ GUARDED_BY(mu_);
    ipc::Config cfg_ GUARDED_BY(mu_);
    bool running_ GUARDED_BY(mu_) = false;
    int64_t pid_ GUARDED_BY(mu_) = 0;
    int64_t restarts_ GUARDED_BY(mu_) = 0;
    bool stopped_ GUARDED_BY(mu_) = false;
    bool wanted_ GUARDED_BY(mu_) = false;  // started and not stopped since: cfg_ is what the core runs with
    uint64_t gen_ GUARDED_BY(mu_) = 0;
    uint64_t op_ GUARDED_BY(mu_) = 0;  // Starts and Stops that took effect
    TimeSource::TimePoint startedAt_ GUARDED_BY(mu_){};
    // Since when every poll of the current child went unanswered.
    std::optional<TimeSource::TimePoint> silentSince_ GUARDED_BY(mu_);
    // The child that has to report its local row after a resume.
    std::optional<uint64_t> resumeWatch_ GUARDED_BY(mu_);
    Logger& log_;
    std::string lastErr_ GUARDED_BY(mu_);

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
