// The connection state word, and the service-control handler of the service mode.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "platform/service.h"

namespace brivel::svc {

class StateHolder {
public:
    // The first value is stored directly: `since` stays empty until the first real change.
    explicit StateHolder(std::string initial) : state_(std::move(initial)) {}
    // Stores the word and stamps `since` when it differs from the current one.
    void Set(const std::string& state);
    std::pair<std::string, std::string> Get();

private:
    std::mutex mu_;
    std::string state_;
    std::string since_;
};

// Runs the service: bootstrap, the running state, and the stop steps on a stop or shutdown control.
struct WindowsService {
    std::string Version;

    // Returns the Win32 exit code (0 or 1); it is never service-specific.
    uint32_t Execute(platform::ControlQueue& requests,
                     const std::function<void(const platform::ServiceStatus&)>& report);
};

}  // namespace brivel::svc
