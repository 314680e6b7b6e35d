// The service's methods over its model (the core, the peer poller, the stored settings, the state
// and the logs), free of the transport: the pipe server hands each decoded request to Handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ipc/contract.h"
#include "ipc/records.h"
#include "svc/config.h"
#include "svc/log.h"
#include "svc/service.h"
#include "svc/supervision.h"

namespace brivel::svc {

// Any local user chooses the method name that the service log records: it is logged escaped and
// cut, so nobody can forge log lines or fill the log with one request.
inline constexpr size_t kLoggedMethodBytes = 64;

// getConfig needs no token, so it hands out no part of the secret: only whether there is one.
std::string MaskSecret(std::string_view secret);

// The state a status reports, from the state held and what the core and the poller say: a running
// core with a virtual IP is "connected", a running core without one "connecting"; a core that
// stopped on an error while "disconnected" is held reports "error". `store` is the word to hold
// from now on, empty when the held one stays.
struct DerivedState {
    std::string reported;
    std::string store;
};
DerivedState DeriveState(std::string_view held, const CoreSnapshot& core, const PeerSnapshot& peers);

class ServiceApi {
public:
    ServiceApi(CoreSupervisor& core, PeerSource& poller, Logger& coreLog, Logger& svcLog, ConfigStore& store,
               std::string token, std::string version, StateHolder& state);

    // One request: the method looked up in the contract, the token checked where the contract
    // says, then the method's handler. Logs "IPC <method>" (deferred) first.
    ipc::Response Handle(const ipc::Request& req);
    ipc::Status BuildStatus();

private:
    using Handler = ipc::Response (ServiceApi::*)(int64_t id, const std::string& params);
    struct Route {
        ipc::Method method;
        Handler handler;
    };
    static const Route kRoutes[];

    ipc::Response ping(int64_t id, const std::string& params);
    ipc::Response status(int64_t id, const std::string& params);
    ipc::Response getConfig(int64_t id, const std::string& params);
    ipc::Response setConfig(int64_t id, const std::string& params);
    ipc::Response connect(int64_t id, const std::string& params);
    ipc::Response disconnect(int64_t id, const std::string& params);
    ipc::Response logs(int64_t id, const std::string& params);

    CoreSupervisor& core_;
    PeerSource& poller_;
    Logger& coreLog_;
    Logger& svcLog_;
    ConfigStore& store_;
    const std::string token_;
    const std::string version_;
    StateHolder& state_;
};

}  // namespace brivel::svc
