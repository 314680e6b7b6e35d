// Changes of the machine's network: an interface's addresses or state, and the default route.
#pragma once

#include <functional>
#include <memory>

namespace brivel::platform {

// While it lives, onChange is called (on a thread of the system's) when an interface comes or goes,
// gains or loses an address, or a default route (0.0.0.0/0, ::/0) is added, removed or changed. It
// may be called in bursts, and not at all for a change the system does not report.
class NetworkWatch {
public:
    virtual ~NetworkWatch() = default;  // returns only once no call of onChange is under way
};

// Nothing natively: the service's logic is tested through the callback it hands over.
std::unique_ptr<NetworkWatch> WatchNetwork(std::function<void()> onChange);

}  // namespace brivel::platform
