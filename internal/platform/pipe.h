// Local stream connections: a named pipe on Windows, a unix-domain socket natively.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brivel::platform {

using Clock = std::chrono::steady_clock;

// Who is at the other end of an accepted connection, as far as the system vouches for it.
struct PeerIdentity {
    // The client's process id; 0 when the system would not say. On Windows a client can set the
    // id its end reports, so it names a process only as far as the client is honest.
    uint32_t pid = 0;
    // The client's account (an SID in text form, natively "uid:N"); empty when the client could
    // not be identified: it refused identification, or the system would not say.
    std::string user;
    // LocalSystem, or a token with Administrators enabled (natively root or the server's own
    // user). Only ever true for an identified user.
    bool privileged = false;
};

class Conn {
public:
    virtual ~Conn() = default;
    // Reads up to n bytes; 0 means the other end closed the stream.
    virtual Result<size_t> read(char* buf, size_t n) = 0;
    // Writes all of data in one write.
    virtual Result<void> writeAll(std::string_view data) = 0;
    // Reads and writes after this moment fail with a time-out error; time_point::max() for none.
    virtual void setDeadline(Clock::time_point deadline) = 0;
    // Ends a blocked read or write from another thread and closes the connection.
    virtual void close() = 0;
    // Process id of the other end: the server for a dialled connection, the client for an accepted one.
    virtual Result<uint32_t> peerProcessId() = 0;
    // Who the client of an accepted connection is: on Windows from an identification-level look
    // at its token (what the client's SECURITY_IDENTIFICATION allows), natively from the socket's
    // peer credentials. What the system cannot vouch for is left out, never guessed.
    virtual PeerIdentity peerIdentity() = 0;
};

class Listener {
public:
    virtual ~Listener() = default;
    // Waits for the next client. Many threads may wait at once; each gets a connection of its own.
    virtual Result<std::unique_ptr<Conn>> accept() = 0;
    // Makes a blocked accept return an error; the name is released.
    virtual void close() = 0;
};

struct ListenOptions {
    // Windows: the security descriptor of every pipe instance, in SDDL. Ignored natively.
    std::string sddl;
    // At most this many instances (clients beyond wait for a free one, as pipe clients do); 0 for
    // no limit. Natively the socket's backlog holds the clients that wait.
    uint32_t maxInstances = 0;
    // Bytes the pipe buffers each way, so an answer can be on its way while the client still
    // writes its next request. 0: every write waits for the other end to read.
    uint32_t bufferBytes = 0;
};

// Creates the listener. Fails when another server already owns the name.
Result<std::unique_ptr<Listener>> Listen(const std::string& name, const ListenOptions& options);

// What Dial waits for within its time-out.
enum class DialWait {
    // A server that is not there yet, or whose instances are all busy (start-up, tests).
    ForServer,
    // Only instances that are all busy: a pipe that does not exist fails at once with the system's
    // "not found" error. For callers that must not stall when the service is simply not running.
    ForFreeInstance,
};

// What a dialled connection is for.
enum class DialAccess {
    // Requests out, answers back (the service's pipe).
    ReadWrite,
    // Only what the server hands over: on Windows the pipe is opened for reading alone, the least a
    // server that grants its clients nothing else lets through.
    ReadOnly,
};

// Whether an error of this layer is a read or write that ran into its deadline.
bool IsTimeout(const Error& e);

// Connects, retrying as `wait` says until the time-out.
Result<std::unique_ptr<Conn>> Dial(const std::string& name, std::chrono::milliseconds timeout,
                                   DialWait wait = DialWait::ForServer, DialAccess rights = DialAccess::ReadWrite);

}  // namespace brivel::platform
