// Poller reads the core's peer table through brivel-cli every 3 seconds and keeps the last result.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/mutex.h"
#include "common/task_group.h"
#include "common/time_source.h"
#include "ipc/records.h"
#include "platform/process.h"
#include "svc/log.h"
#include "svc/supervision.h"

namespace brivel::svc {

inline constexpr auto kPollPeriod = std::chrono::seconds(3);
inline constexpr auto kCliTimeout = std::chrono::seconds(8);
inline constexpr auto kCliKillGrace = std::chrono::seconds(3);
// After the tool has exited, how long its output may take to reach its end; a pipe still open then
// is held by something the tool left behind, which is ended.
inline constexpr auto kCliDrain = std::chrono::seconds(1);
// A poll still running this long after it began has outlived its own time-outs: it is stuck
// somewhere past them (starting the tool, or taking its output), and status says the tool is not
// answering instead of showing the last table as if nothing were wrong.
inline constexpr auto kPollOverrun = kCliTimeout + kCliKillGrace + kPollPeriod;
// The most of the tool's output a poll takes: room for about 300,000 rows of the tool's usual
// 220 bytes (the bench shows what a poll of 100,000 rows holds). Output beyond it is drained and
// dropped, instead of the service holding gigabytes, and the poll says so (kCliTooLargeText).
inline constexpr size_t kCliOutputLimit = 64 * 1024 * 1024;
// A table beyond the limit: not read; like an undecodable one, not counted, the last table kept.
inline constexpr const char* kCliTooLargeText = "节点表过大(超过 64 MiB),本次未读取";

// The peer table as one poll found it.
struct PeerTable {
    ipc::PeerList peers;  // remote rows only, in the tool's order
    std::string vip;
    std::string tunnel;
    std::string coreVer;
};
// Decodes the tool's output; the error text is the decoder's message.
Result<PeerTable> DecodePeerTable(std::string_view output);

bool isDirectCost(std::string_view cost);
int64_t atoiSafe(std::string_view text);

class Poller final : public PeerSource {
public:
    Poller(CoreSupervisor& core, Logger& log, platform::ProcessLauncher& launcher = platform::SystemLauncher(),
           TimeSource& time = RealTime(), std::function<std::string()> cliPath = {});
    ~Poller() override;

    void Start();
    // Ends the polling task and waits for it (and a poll under way) to finish.
    void Stop();
    // Polls at once instead of at the next tick (the machine resumed, its network changed); a poll
    // under way is followed by another right after it. Any thread.
    void PollNow() EXCLUDES(nudgeMu_);

    PeerSnapshot Snapshot() override EXCLUDES(mu_);
    std::string CoreVersion() override EXCLUDES(mu_);
    int64_t DataAge() override EXCLUDES(mu_);

    // The poll itself (runs on the calling thread); an exception from it (no thread or memory to
    // be had) leaves the data as they were, for the ticker to report.
    void tick(std::stop_token stop = {}) EXCLUDES(mu_);
    // Runs the tool and returns its output.
    Result<std::string> runCLI(std::stop_token stop = {});
    // A poll is in progress (ticks falling due now are skipped).
    bool pollInProgress() const { return busy_.load(); }

private:
    // One polling step on the ticker's thread: the poll, with its start time for Snapshot's
    // overrun test, and any exception from it reported.
    void pollOnce(std::stop_token stop) EXCLUDES(mu_);
    // A poll that failed by an exception: the error status shows until a poll succeeds.
    void recordFault(std::string_view what) EXCLUDES(mu_);

    CoreSupervisor& core_;
    Logger& log_;
    platform::ProcessLauncher& launcher_;
    TimeSource& time_;
    std::function<std::string()> cliPath_;

    SharedMutex mu_;
    std::shared_ptr<const ipc::PeerList> peers_ GUARDED_BY(mu_);
    std::string vip_ GUARDED_BY(mu_);
    std::string tunnel_ GUARDED_BY(mu_);
    std::string lastErr_ GUARDED_BY(mu_);
    std::string coreVer_ GUARDED_BY(mu_);
    int64_t failures_ GUARDED_BY(mu_) = 0;
    std::optional<TimeSource::TimePoint> pollStarted_ GUARDED_BY(mu_);  // of the poll under way (or the last one)
    std::optional<TimeSource::TimePoint> lastOK_ GUARDED_BY(mu_);
    std::atomic<bool> busy_{false};

    Mutex nudgeMu_;
    std::stop_source nudge_ GUARDED_BY(nudgeMu_);  // of the ticker's current wait
    bool nudged_ GUARDED_BY(nudgeMu_) = false;     // PollNow came while the ticker was not waiting (polling)

    std::stop_source stop_;
    bool started_ = false;
    TaskGroup tasks_;  // last: joined before the fields above go away
};

}  // namespace brivel::svc
