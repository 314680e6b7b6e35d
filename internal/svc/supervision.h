// What the IPC server needs from the core supervisor and the peer poller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/time_source.h"
#include "ipc/records.h"

namespace brivel::svc {

struct CoreSnapshot {
    bool running = false;
    int64_t pid = 0;
    int64_t restarts = 0;
    std::string lastErr;
    uint64_t op = 0;  // the last Start or Stop that took effect (see CoreSupervisor)
};

// What one poll of the query tool got from the core it asked.
enum class CoreAnswer {
    None,        // the tool failed or timed out
    NoLocalRow,  // an answer, without the local node's row
    LocalRow,
};
struct PollReport {
    int64_t pid = 0;  // the core the poll asked (its snapshot when the poll began)
    CoreAnswer answer = CoreAnswer::None;
    TimeSource::TimePoint began{};
};

class CoreSupervisor {
public:
    virtual ~CoreSupervisor() = default;
    // Refuses an invalid configuration (the validation message); a failure to launch shows only
    // in the snapshot. Starts (refused ones too) and stops are numbered in the order they take
    // effect; `op`, when given, receives this one's number, so that what a caller stores for it
    // after it returned can be told from what a later one stored meanwhile (StateHolder::Follow).
    virtual Result<void> Start(const ipc::Config& cfg, uint64_t* op = nullptr) = 0;
    virtual void Stop(uint64_t* op = nullptr) = 0;
    virtual CoreSnapshot Snapshot() = 0;
    // The poller's word on a poll, which tells a core that runs from one that no longer answers.
    virtual void Answered(const PollReport&) {}
};

struct PeerSnapshot {
    std::shared_ptr<const ipc::PeerList> peers;
    std::string vip;
    std::string tunnel;
    std::string lastErr;
};

class PeerSource {
public:
    virtual ~PeerSource() = default;
    virtual PeerSnapshot Snapshot() = 0;
    virtual std::string CoreVersion() = 0;
    virtual int64_t DataAge() = 0;  // whole seconds since the last good read, -1 if none
};

}  // namespace brivel::svc
