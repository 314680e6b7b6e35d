// The policy watch: a thread of its own that waits for the policy key to change, reads the policy
// again once the changes have settled, and applies it (the core restarted once when the
// configuration it runs with changed, started when the policy wants it always on).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/registry.h"
#include "svc/config.h"
#include "svc/log.h"
#include "svc/policy.h"
#include "svc/service.h"
#include "svc/supervision.h"

namespace brivel::svc {

class PolicyWatcher {
public:
    // Group Policy writes a policy's values one by one: the read waits until none came for this long.
    static constexpr std::chrono::milliseconds kSettle{300};
    // While the key cannot be watched at all, it is read again this often.
    static constexpr std::chrono::seconds kRetry{10};

    using ReadFn = std::function<Policy()>;
    // afterChange is false for the read right after Start (which only catches a change made since
    // the caller's own first read).
    using ApplyFn = std::function<void(Policy, bool afterChange)>;
    using NoteFn = std::function<void(const std::string&)>;
    PolicyWatcher(std::unique_ptr<platform::KeyWatch> watch, ReadFn read, ApplyFn apply, NoteFn note,
                  std::chrono::milliseconds settle = kSettle);
    ~PolicyWatcher();
    PolicyWatcher(const PolicyWatcher&) = delete;
    PolicyWatcher& operator=(const PolicyWatcher&) = delete;

    // Arms the watch and starts the thread; the policy read at start is the caller's.
    void Start();
    // Ends the wait and joins the thread; applying a policy that is under way finishes first.
    void Stop();

private:
    void run();
    [[nodiscard]] bool arm();

    std::unique_ptr<platform::KeyWatch> watch_;
    ReadFn read_;
    ApplyFn apply_;
    NoteFn note_;
    std::chrono::milliseconds settle_;
    bool armFailedNoted_ = false;
    std::thread thread_;
};

// What a policy that was read again changes: the policy in force, then the core.
struct PolicyTargets {
    PolicyState& policy;
    ConfigStore& store;
    CoreSupervisor& core;
    StateHolder& state;
    Logger& svcLog;
};
// quietIfSame: an unchanged policy is not logged (the read at start).
void ApplyPolicy(Policy next, const PolicyTargets& to, bool quietIfSame = false);

}  // namespace brivel::svc
