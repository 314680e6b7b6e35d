// The service's start-up sequence (bootstrap) and console mode.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/error.h"
#include "platform/network.h"
#include "svc/core_manager.h"
#include "svc/host_seams.h"
#include "svc/ipcserver.h"
#include "svc/log.h"
#include "svc/network_events.h"
#include "svc/poller.h"
#include "svc/service.h"

namespace brivel::svc {

// What bootstrap built. The server refers to the others, so it is declared last (destroyed first);
// the network watch calls the network events, which poll.
struct Services {
    std::unique_ptr<ConfigStore> config;
    std::unique_ptr<CoreManager> core;
    std::unique_ptr<Poller> poller;
    std::unique_ptr<StateHolder> state;
    std::unique_ptr<ServiceApi> api;
    std::unique_ptr<NetworkEvents> network;
    std::unique_ptr<platform::NetworkWatch> networkWatch;
    std::unique_ptr<Server> server;
};

Result<std::unique_ptr<Services>> bootstrap(Logger& coreLog, Logger& svcLog, const std::string& version,
                                            const HostSeams& seams = {});

// What a service run keeps until the process ends: the pipe server is never stopped and
// connection threads may still write to the logs after the stop steps.
struct ProcessLifetime {
    Logger* coreLog = nullptr;
    Logger* svcLog = nullptr;
    Services* services = nullptr;
};
ProcessLifetime& Kept();

// The service's life, one for the console run and the service run. Start opens the two logs,
// writes startLine, calls step, then builds and starts the parts (the core with the stored
// settings, the poller, the pipe server); Stop ends the poller and the core, holds
// "disconnected", writes stopLine and closes the logs. What Start made is kept in Kept().
class ServiceHost {
public:
    explicit ServiceHost(std::string version, HostSeams seams = {})
        : version_(std::move(version)), seams_(std::move(seams)) {}
    Result<void> Start(const std::string& startLine, const std::function<void()>& step = {});
    void Stop(const std::string& stopLine, const std::function<void()>& step = {});
    // A power event the service manager passed on (platform::kPower…): a resume polls at once and
    // gives the core kResumeLimit to report its local row; a suspend is only logged.
    void PowerEvent(uint32_t event);
    Logger& svcLog() const { return *Kept().svcLog; }
    const std::string& version() const { return version_; }

private:
    std::string version_;
    HostSeams seams_;
};

// Console mode: runs until Ctrl+C / Ctrl+Break.
Result<void> RunConsole();

// The two logs of a service run, at their standard paths.
std::unique_ptr<Logger> NewCoreLog();
std::unique_ptr<Logger> NewSvcLog();

// Local time as RFC 3339 with whole seconds and the zone offset ("Z" for UTC).
std::string nowISO();

}  // namespace brivel::svc
