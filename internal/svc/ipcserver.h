// The service's end of the pipe: a bounded set of threads, each serving one connection at a time,
// one response line per request line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/line_splitter.h"
#include "common/mutex.h"
#include "ipc/records.h"
#include "platform/pipe.h"
#include "svc/log.h"
#include "svc/pipe_shares.h"
#include "svc/service_api.h"

namespace brivel::svc {

// The pipe's access list: Everyone may read and write (connect and call); only SYSTEM and
// Administrators hold FILE_CREATE_PIPE_INSTANCE, so no other user can add a server of their own
// behind the name.
inline constexpr const char* kServicePipeSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12019b;;;WD)";

// How much of the machine the pipe server may take, and how long a connection may hold on to it.
struct ServerLimits {
    // Connections served at once, one thread each; further clients wait for a free pipe
    // instance as named-pipe clients do.
    size_t connections = 64;
    // Of those, what one client process, one user, and everyone but SYSTEM and Administrators may
    // hold (see ShareLimits); a connection beyond its caller's share is closed at once. A window
    // holds one or two at a time; a process with a quarter of the pipe is misbehaving.
    size_t perProcess = 16;
    size_t perUser = 32;
    size_t adminReserve = 8;
    // Threads kept waiting for clients. Another is started whenever the last waiting one takes a
    // client (while fewer than `connections` run), and a thread whose client leaves ends when
    // this many wait already: an idle service holds a few threads and pipe instances, a busy one
    // what it needs, and the usual polls of a few windows never start a thread.
    size_t spare = 4;
    // A connection that brings no complete line for this long is closed.
    std::chrono::milliseconds idle = std::chrono::seconds(30);
    // And none is kept longer than this, whatever it sends: the client opens one per request, so
    // only a caller that means to hold on to the pipe meets it.
    std::chrono::milliseconds lifetime = std::chrono::seconds(120);
    // An answer the client does not take within this long closes the connection.
    std::chrono::milliseconds replyWrite = std::chrono::seconds(10);
    // Bytes the pipe buffers each way: a client may write its next requests before it reads the
    // answers, and the answers wait in the pipe meanwhile.
    uint32_t pipeBuffer = 1024 * 1024;
};

class Server {
public:
    // Answers through api; svcLog takes the accept failures and the deferred request lines.
    Server(ServiceApi& api, Logger& svcLog, std::string pipeName);
    ~Server();

    // Before Run: other limits than the defaults, another way to listen (tests).
    void setLimits(const ServerLimits& limits) { limits_ = limits; }
    using ListenFn = std::function<Result<std::unique_ptr<platform::Listener>>(const std::string& name,
                                                                               const platform::ListenOptions& options)>;
    void setListen(ListenFn listen) { listen_ = std::move(listen); }
    // Opens the listener and starts the serving threads; returns at once.
    Result<void> Run() EXCLUDES(connMu_);

    // Serves one connection until it ends.
    void handle(platform::Conn& conn);
    // Decodes and answers one trimmed, non-empty request line (what handle does per line).
    std::string answerLine(std::string_view line, bool* undecodable = nullptr);
    // The same answer in the pieces handle writes: the line's start (the whole line when there is
    // no shared result), the shared result, and what follows it.
    struct Reply {
        std::string head;
        std::shared_ptr<const std::string> body;
        std::string_view tail;
    };
    Reply answerParts(std::string_view line, bool* undecodable = nullptr);

    // Closes the listener and every open connection and waits for the threads (tests; the
    // service itself never stops its server).
    void Shutdown() EXCLUDES(connMu_);

private:
    void serveLoop() EXCLUDES(connMu_);
    // Writes a reply; a large shared result goes out as it is, after the head, not copied.
    [[nodiscard]] bool writeReply(platform::Conn& conn, const Reply& reply);
    // Starts one more serving thread unless `connections` run already or the server is shutting
    // down; false when none was started.
    [[nodiscard]] bool startWorkerLocked() REQUIRES(connMu_);
    // Joins the threads that ended on their own.
    void reapLocked() REQUIRES(connMu_);
    // Logs a failed accept, at most once a minute for each kind of failure, and waits a little
    // before the next try; false when the server is shutting down meanwhile.
    [[nodiscard]] bool backOff(const Error& error, std::chrono::milliseconds& delay) EXCLUDES(connMu_);
    // Counts the connection into its caller's shares, or closes it at once; false when closed.
    [[nodiscard]] bool admit(std::unique_ptr<platform::Conn>& conn, const platform::PeerIdentity& caller)
        EXCLUDES(connMu_);

    ServiceApi& api_;
    Logger& svcLog_;
    const std::string pipeName_;

    ServerLimits limits_;
    ListenFn listen_ = platform::Listen;
    std::unique_ptr<platform::Listener> listener_;
    Mutex connMu_;
    std::list<std::thread> workers_ GUARDED_BY(connMu_);
    std::vector<std::thread::id> finished_ GUARDED_BY(connMu_);  // ended, not yet joined
    size_t waiting_ GUARDED_BY(connMu_) = 0;                     // threads in (or on their way to) accept
    std::condition_variable_any stopCv_;
    std::set<platform::Conn*> conns_ GUARDED_BY(connMu_);
    PipeShares shares_ GUARDED_BY(connMu_){ShareLimits{}};  // made from limits_ by Run
    std::map<std::string, std::chrono::steady_clock::time_point> lastAcceptLog_ GUARDED_BY(connMu_);
    bool shutdown_ GUARDED_BY(connMu_) = false;
};

}  // namespace brivel::svc
