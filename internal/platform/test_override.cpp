// Test overrides from the environment, honoured only on a machine marked for testing.
#include <set>

#include "common/mutex.h"
#include "platform/system.h"

namespace brivel::platform {
namespace {

struct IgnoredNotes {
    Mutex mu;
    std::set<std::string> named GUARDED_BY(mu);       // every variable ever noted, so each is told once
    std::vector<std::string> pending GUARDED_BY(mu);  // not yet taken for the log
};

IgnoredNotes& notes() {
    static IgnoredNotes* const n = new IgnoredNotes;  // outlives every thread that may ask
    return *n;
}

}  // namespace

std::string TestOverride(const std::string& name) {
    std::string value = GetEnv(name);
    if (value.empty() || TestingMachine()) return value;
    IgnoredNotes& n = notes();
    MutexLock lock(n.mu);
    if (n.named.insert(name).second) n.pending.push_back(name);
    return {};
}

std::vector<std::string> TakeIgnoredOverrides() {
    IgnoredNotes& n = notes();
    MutexLock lock(n.mu);
    return std::exchange(n.pending, {});
}

}  // namespace brivel::platform
