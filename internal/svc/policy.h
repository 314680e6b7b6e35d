// An organisation's policy for the service (Group Policy or MDM): what it sets, the configuration
// it makes of config.json (its values win, field by field), and what it forbids.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/mutex.h"
#include "ipc/policy_values.h"
#include "ipc/records.h"
#include "platform/registry.h"

namespace brivel::svc {

// The longest SecretFile that is taken (a secret is at most 256 bytes; a line end or a BOM may come
// with it).
inline constexpr size_t kMaxSecretFileBytes = 4096;

struct Policy {
    // The fields it sets; unset ones come from config.json.
    std::optional<std::string> controller;
    std::optional<int64_t> port;
    std::optional<std::string> network;
    std::optional<std::string> secret;  // from Secret, or from the file SecretFile names
    std::optional<std::string> vip;
    std::optional<std::string> protocol;
    std::string secretFile;  // the path, as set (for the log and the report)
    bool alwaysOn = false;
    bool allowUserSettings = true;
    std::string managedBy;
    // What could not be taken (a value of the wrong type, a SecretFile that was refused), as lines
    // for the service log; never a secret.
    std::vector<std::string> problems;

    bool operator==(const Policy&) const = default;
    bool empty() const;
};

// Reads the SecretFile a policy names (platform::ReadAdminOnlyFile in the product).
using SecretFileReader = std::function<Result<std::string>(const std::string& path)>;
// The policy in a key's values; names are matched without regard to case, as the registry does.
Policy DecodePolicy(const platform::KeyValues& key, const SecretFileReader& readSecretFile);
// The key the service reads: kPolicyKey, or on a test machine the test's key below it.
std::string PolicyKeyPath();
// The policy as the machine holds it now (an unreadable key counts as none, with a problem line).
Policy ReadPolicy();

// The Config members (their JSON keys, in the record's order) the policy sets.
std::vector<std::string> ManagedFields(const Policy& p);
// config.json's configuration with the policy's values in place of its own.
ipc::Config Effective(const ipc::Config& stored, const Policy& p);
// What a setConfig or connect stores in config.json: the request's values, except that a field the
// policy sets keeps the file's value where the request left it as the policy has it, so nothing of
// the policy (its secret least of all) reaches the file.
ipc::Config ToStore(const ipc::Config& given, const ipc::Config& stored, const Policy& p);
// Whether the core would be started alike with either (fields compared as Validate and the store
// read them).
bool SameSettings(const ipc::Config& a, const ipc::Config& b);
// Under AllowUserSettings 0: the first field (JSON key) the policy sets that the request would
// change from its effective value; nothing when it changes none or users may change settings.
std::optional<std::string> LockedChange(const ipc::Config& given, const ipc::Config& effective, const Policy& p);
// The policy's lines for the service log: which fields it sets, and its switches. No value of a
// field is in them (a controller or a network may be an organisation's business, a secret always).
std::string DescribePolicy(const Policy& p);

// The policy in force, read by every request and replaced whole by the watch.
class PolicyState {
public:
    std::shared_ptr<const Policy> Get() const EXCLUDES(mu_);
    void Set(Policy p) EXCLUDES(mu_);
    // Counts the changes of the policy in force (a first policy that is not empty counts as one):
    // the status carries it, so a window knows when to ask getConfig again.
    int64_t Stamp() const EXCLUDES(mu_);

private:
    mutable Mutex mu_;
    int64_t stamp_ GUARDED_BY(mu_) = 0;
    std::shared_ptr<const Policy> policy_ GUARDED_BY(mu_) = std::make_shared<const Policy>();
};

}  // namespace brivel::svc
