// What the IPC server needs from the core supervisor and the peer poller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "ipc/records.h"

namespace brivel::svc {

struct CoreSnapshot {
    bool running = false;
    int64_t pid = 0;
    int64_t restarts = 0;
    std::string lastErr;
};

class CoreSupervisor {
public:
    virtual ~CoreSupervisor() = default;
    // Refuses an invalid configuration (the validation message); a failure to launch shows only
    // in the snapshot.
    virtual Result<void> Start(const ipc::Config& cfg) = 0;
    virtual void Stop() = 0;
    virtual CoreSnapshot Snapshot() = 0;
    // The configuration the core was started with and is kept running with (restarts included);
    // nothing while no core is wanted (never started, stopped, or refused at its only start).
    virtual std::optional<ipc::Config> WantedConfig() { return std::nullopt; }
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
