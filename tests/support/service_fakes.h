// In-memory stand-ins for what the pipe server depends on: the core supervisor, the peer
// source and the configuration store. Shared by the server's unit tests and its fuzz target.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "svc/config.h"
#include "svc/supervision.h"

namespace brivel::testing {

using svc::CoreSnapshot;
using svc::DefaultConfig;
using svc::LoadedConfig;
using svc::NormalizeProtocol;
using svc::PeerSnapshot;
using svc::Validate;

class FakeCore final : public svc::CoreSupervisor {
public:
    CoreSnapshot snap;
    std::vector<ipc::Config> starts;
    int stops = 0;
    uint64_t ops = 0;  // Starts and Stops, numbered as the real supervisor numbers them
    // Run once an operation has taken effect, before it returns: what another connection does
    // in that moment.
    std::function<void()> afterStart, afterStop, afterSnapshot;
    Result<void> Start(const ipc::Config& cfg, uint64_t* op = nullptr) override {
        snap.op = ++ops;
        if (op) *op = snap.op;
        Result<void> r;
        if (auto v = Validate(cfg); !v) {
            snap.lastErr = v.error().message;
            r = v;
        } else {
            starts.push_back(cfg);
            snap = CoreSnapshot{true, 4242, 0, "", snap.op};
        }
        if (afterStart) std::exchange(afterStart, nullptr)();
        return r;
    }
    void Stop(uint64_t* op = nullptr) override {
        snap.op = ++ops;
        if (op) *op = snap.op;
        ++stops;
        snap.running = false;
        snap.pid = 0;
        if (afterStop) std::exchange(afterStop, nullptr)();
    }
    CoreSnapshot Snapshot() override {
        CoreSnapshot taken = snap;
        if (afterSnapshot) std::exchange(afterSnapshot, nullptr)();
        return taken;
    }
};

class FakePeers final : public svc::PeerSource {
public:
    // Starts with an empty list rather than a null pointer, so readers can dereference it.
    PeerSnapshot snap{std::make_shared<const ipc::PeerList>(), "", "", ""};
    std::string version;
    int64_t age = -1;
    PeerSnapshot Snapshot() override { return snap; }
    std::string CoreVersion() override { return version; }
    int64_t DataAge() override { return age; }
};

class MemoryStore final : public svc::ConfigStore {
public:
    ipc::Config cfg = DefaultConfig();
    std::optional<Error> loadError;
    std::optional<Error> saveError;
    int saves = 0;
    LoadedConfig Load() override {
        // A load error comes together with the default configuration, not with cfg.
        if (loadError) return LoadedConfig{DefaultConfig(), loadError};
        return LoadedConfig{cfg, std::nullopt};
    }
    Result<void> Save(const ipc::Config& c) override {
        if (saveError) return Fail(*saveError);
        // Counts successful saves only; a set saveError returns earlier and leaves cfg unchanged.
        ++saves;
        cfg = c;
        // What Load returns can differ from what was saved: port 0 becomes 11010, and the protocol
        // is normalized.
        if (cfg.Port == 0) cfg.Port = 11010;
        cfg.Protocol = NormalizeProtocol(cfg.Protocol);
        return {};
    }
};

}  // namespace brivel::testing
