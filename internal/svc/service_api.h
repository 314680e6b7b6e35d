// The service's methods over its model (the core, the peer poller, the stored settings, the state
// and the logs), free of the transport: the pipe server hands each decoded request to Handle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/mutex.h"
#include "ipc/contract.h"
#include "ipc/records.h"
#include "svc/config.h"
#include "svc/log.h"
#include "svc/policy.h"
#include "svc/service.h"
#include "svc/supervision.h"

namespace brivel::svc {

// Any local user chooses the method name that the service log records: it is logged escaped and
// cut, so nobody can forge log lines or fill the log with one request.
inline constexpr size_t kLoggedMethodBytes = 64;

// getConfig needs no token, so it hands out no part of the secret: only whether there is one.
inline constexpr std::string_view kSecretMask = "****";
std::string MaskSecret(std::string_view secret);
// The secret a setConfig or connect means: the stored one when it sent back exactly the mask
// getConfig shows for it (a window whose user left the field alone), else the text as sent, so a
// secret with "*" in it is a secret like any other.
std::string MeantSecret(const std::string& sent, const std::string& stored);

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
    // policy: the organisation's policy in force; none for a service without one (tests, fuzzing).
    ServiceApi(CoreSupervisor& core, PeerSource& poller, Logger& coreLog, Logger& svcLog, ConfigStore& store,
               std::string token, std::string version, StateHolder& state, const PolicyState* policy = nullptr);

    // One request: the method looked up in the contract, the token checked where the contract
    // says, then the method's handler. Logs "IPC <method>" (deferred) first.
    ipc::Response Handle(const ipc::Request& req);
    ipc::Status BuildStatus();

    // The same, with a result that is shared rather than copied where there is one to share: the
    // encoded status, megabytes with a large mesh, that every window's poll is answered with.
    struct Answer {
        ipc::Response response;                     // without a result when shared is set
        std::shared_ptr<const std::string> shared;  // the success's result
    };
    Answer HandleShared(const ipc::Request& req);

private:
    // Everything a status is made of: equal inputs make the same status.
    struct StatusInputs {
        CoreSnapshot core;
        PeerSnapshot peers;
        std::string coreVersion;
        std::string reported;
        std::string since;
        std::string protocol;  // the configured one; only looked up while the core reports none
        int64_t dataAge = -1;
        int64_t policyStamp = 0;
        bool operator==(const StatusInputs& o) const;
    };
    // Takes the snapshots; stores a state the core's progress has reached (see DeriveState).
    StatusInputs gatherStatusInputs();
    ipc::Status statusFrom(const StatusInputs& in) const;
    // The protocol in force: the policy's, else the stored one.
    std::string configuredProtocol();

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

    // The policy in force now (an empty one without a policy state).
    std::shared_ptr<const Policy> policy() const;
    // What a setConfig or connect carries, judged against the policy: the secret it means (a
    // policy's counts as stored), a refusal when it changes what the policy locks.
    struct Judged {
        ipc::Config given;      // the secret it means in place
        ipc::Config toStore;    // for config.json: nothing of the policy in it
        ipc::Config effective;  // what the core would start with
        std::optional<ipc::Response> refusal;
    };
    Judged judgeRequest(int64_t id, ipc::Config given, const LoadedConfig& stored, const Policy& p) const;

    CoreSupervisor& core_;
    PeerSource& poller_;
    Logger& coreLog_;
    Logger& svcLog_;
    ConfigStore& store_;
    const std::string token_;
    const std::string version_;
    StateHolder& state_;
    const PolicyState* policyState_;

    // Encoding is most of a status request's work, and the polls of the windows mostly find
    // nothing changed: the last encoded status is kept with its inputs and sent again while they
    // are equal.
    Mutex statusMu_;
    std::optional<StatusInputs> encodedFrom_ GUARDED_BY(statusMu_);
    // Replaced, never changed: answers share it.
    std::shared_ptr<const std::string> encodedStatus_ GUARDED_BY(statusMu_);
    std::shared_ptr<const std::string> statusBody() EXCLUDES(statusMu_);
};

}  // namespace brivel::svc
