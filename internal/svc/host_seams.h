// What a test puts in place of the machine's clock and of its network's change notifications.
#pragma once

#include <functional>
#include <memory>

#include "common/time_source.h"
#include "platform/network.h"

namespace brivel::svc {

struct HostSeams {
    TimeSource* time = &RealTime();
    std::function<std::unique_ptr<platform::NetworkWatch>(std::function<void()> onChange)> watchNetwork =
        platform::WatchNetwork;
};

}  // namespace brivel::svc
