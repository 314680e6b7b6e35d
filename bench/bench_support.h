// Shared pieces of the benchmarks: a scratch directory, a raw line echo server (the physical
// limit for the pipe figures) and the real IPC server wired to idle supervisors.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe.h"
#include "svc/core_manager.h"
#include "svc/ipcserver.h"
#include "svc/log.h"
#include "svc/poller.h"

namespace brivel::bench {

std::string ScratchDir();
void SetEnv(const std::string& name, const std::string& value);

// A status answer of the size the real one has when the service is idle (the echo server's reply).
std::string StatusReply();

// Answers every line with a fixed reply, using the same framing and threading as the service
// (one thread per connection, lines split the same way): what the transport itself costs.
class EchoServer {
public:
    EchoServer(std::string name, std::string reply);
    ~EchoServer();

private:
    std::unique_ptr<platform::Listener> listener_;
    std::thread accept_;
    std::string reply_;
    std::atomic<int> live_{0};
};

// The service's server with a core supervisor and poller that are built but idle, a saved
// configuration, and both logs in a scratch directory.
struct RealService {
    explicit RealService(const std::string& pipe);
    ~RealService();
    std::string dir;
    std::unique_ptr<svc::Logger> coreLog, svcLog;
    std::unique_ptr<svc::CoreManager> core;
    std::unique_ptr<svc::Poller> poller;
    std::unique_ptr<svc::StateHolder> state;
    std::unique_ptr<svc::ServiceApi> api;
    std::unique_ptr<svc::Server> server;
};

// One line out, one line back, on a connection kept open.
class LineClient {
public:
    explicit LineClient(const std::string& pipe);
    bool roundTrip(const std::string& line);

private:
    std::unique_ptr<platform::Conn> conn_;
    std::string buf_;
};

}  // namespace brivel::bench
