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
// configuration, and both logs in a scratch directory. With peers > 0 the status reports that
// many peers, from a table that stays the same (as between two polls of the core).
struct RealService {
    explicit RealService(const std::string& pipe, int peers = 0);
    ~RealService();
    std::string dir;
    std::unique_ptr<svc::Logger> coreLog, svcLog;
    std::unique_ptr<svc::CoreManager> core;
    std::unique_ptr<svc::Poller> poller;
    std::unique_ptr<svc::PeerSource> table;  // the fixed table, when peers were asked for
    std::unique_ptr<svc::ConfigStore> config;
    std::unique_ptr<svc::StateHolder> state;
    std::unique_ptr<svc::ServiceApi> api;
    std::unique_ptr<svc::Server> server;
};

// Puts the server's threads on one processor and the client on another, for the service and the
// echo alike. Left to the scheduler, client and server sometimes share a processor (a round trip of
// about 18 µs here) and sometimes do not (about 40 µs); a run whose service and echo were placed
// differently reported 2× for no work at all. Linux only; elsewhere, and with one processor, it
// changes nothing.
class SplitProcessors {
public:
    SplitProcessors();    // the calling thread, and every thread it starts from now, serve
    ~SplitProcessors();   // the calling thread gets its processors back
    void becomeClient();  // the calling thread moves to the client's processor
    SplitProcessors(const SplitProcessors&) = delete;
    SplitProcessors& operator=(const SplitProcessors&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// One line out, one line back, on a connection kept open.
class LineClient {
public:
    explicit LineClient(const std::string& pipe);
    bool roundTrip(const std::string& line);
    // One round trip; the answer's line with its line feed (empty on failure).
    std::string fetch(const std::string& line);

private:
    bool exchange(const std::string& line, std::string* answer);
    std::unique_ptr<platform::Conn> conn_;
    std::string buf_;
};

// Times round trips of one line on two connections in short blocks taken in turn (which one goes
// first alternates), so that whatever else the machine does hits both alike. Slow drift, which
// separate runs of several seconds each turn into a false ratio, cancels out within a pair.
struct RoundTripComparison {
    double firstMicros = 0;  // median over the blocks, per round trip
    double secondMicros = 0;
    double ratio = 0;  // median of the pairs' first ÷ second
};
RoundTripComparison CompareRoundTrips(LineClient& first, LineClient& second, const std::string& line, int pairs,
                                      int perBlock);

}  // namespace brivel::bench
