// There is no network to watch natively: tests fire the service's callback themselves.
#include "platform/network.h"

namespace brivel::platform {

std::unique_ptr<NetworkWatch> WatchNetwork(std::function<void()>) {
    return std::make_unique<NetworkWatch>();
}

}  // namespace brivel::platform
