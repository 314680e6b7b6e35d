// Unix-domain sockets stand in for the named pipe natively (tests, sanitizers, benchmarks).
#include "platform/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "common/mutex.h"
#include "platform/system.h"

namespace brivel::platform {
namespace {

// Carries local connections over Unix-domain stream sockets whose waits can be interrupted. Listen
// probes the path, clears a dead socket file and binds; accept then wraps each client in a
// SocketConn, and Dial wraps the client's end in the same class. Reads, writes to a full socket
// and accepts wait in waitReady, which polls the socket beside the object's own Waker, so close()
// from another thread ends them. The close methods leave the socket open and the destructors
// release it, so an object must outlive the threads still inside its calls.
Error timeoutError() {
    return Error("i/o timeout", ETIMEDOUT);
}

bool makeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // One byte must stay zero to end the path: with Linux's 108-byte field, 107 characters fit and
    // 108 are refused.
    if (path.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// A self-pipe that close() writes to, so blocked polls wake up.
class Waker {
public:
    Waker() {
        // On failure both ends are -1, a value that poll ignores and that wake and the destructor
        // skip.
        if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Waker() {
        if (fds_[0] >= 0) ::close(fds_[0]);
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    // The byte is never read back, so the pipe stays readable: one wake ends the current poll and
    // each later one. The write end does not block, and a full pipe is readable already, so the
    // result can be dropped.
    void wake() {
        const char c = 1;
        if (fds_[1] >= 0) (void)!::write(fds_[1], &c, 1);
    }
    int fd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

// Waits until fd is ready for events, the waker fires or the deadline passes.
// Returns 1 ready, 0 timeout, -1 woken.
int waitReady(int fd, short events, const Waker& waker, Clock::time_point deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            // Worked out afresh on each pass, so a signal that interrupts poll does not lengthen
            // the wait. Less than a millisecond left rounds down to 0 and counts as timed out.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return 0;
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd p[2] = {{fd, events, 0}, {waker.fd(), POLLIN, 0}};
        const int n = ::poll(p, 2, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 1;  // let the I/O call report the error
        if (n == 0) return 0;
        // The waker is looked at first, so close() wins even when the socket is ready too.
        if (p[1].revents) return -1;
        return 1;
    }
}

class SocketConn final : public Conn {
public:
    explicit SocketConn(int fd) : fd_(fd) {}
    ~SocketConn() override { ::close(fd_); }

    // Polls before each recv, so a deadline already past fails even if data is waiting. A local
    // close(), an orderly end and a reset by the other side all come back as 0 bytes; a caller
    // cannot tell them apart.
    Result<size_t> read(char* buf, size_t n) override {
        for (;;) {
            if (closed_) return size_t{0};
            const int w = waitReady(fd_, POLLIN, waker_, deadline_.load());
            if (w == 0) return Fail(timeoutError());
            if (w < 0) return size_t{0};
            const ssize_t got = ::recv(fd_, buf, n, 0);
            if (got >= 0) return static_cast<size_t>(got);
            if (errno == EINTR || errno == EAGAIN) continue;
            if (errno == ECONNRESET) return size_t{0};
            return Fail(LastOsError());
        }
    }

    Result<void> writeAll(std::string_view data) override {
        // The socket almost always has room: send first and wait only when it is full.
        bool wait = false;
        while (!data.empty()) {
            if (closed_) return Fail(OsError(EPIPE));
            if (wait) {
                const int w = waitReady(fd_, POLLOUT, waker_, deadline_.load());
                if (w == 0) return Fail(timeoutError());
                if (w < 0) return Fail(OsError(EPIPE));
            }
            // The descriptor itself is blocking, so MSG_DONTWAIT is what turns a full socket into
            // EAGAIN and sends the loop to waitReady. MSG_NOSIGNAL makes a vanished reader an
            // EPIPE error instead of a signal that would end the process.
            const ssize_t put = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    wait = true;
                    continue;
                }
                return Fail(LastOsError());
            }
            wait = false;
            // The socket may take only part: if 6 of 10 bytes go out, the next pass sends the
            // remaining 4.
            data.remove_prefix(static_cast<size_t>(put));
        }
        return {};
    }

    void setDeadline(Clock::time_point deadline) override { deadline_.store(deadline); }

    void close() override {
        closed_ = true;
        waker_.wake();
    }

    // The kernel recorded these credentials when the connection was set up, so nothing the other
    // end sends can alter them.
    Result<uint32_t> peerProcessId() override {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return Fail(LastOsError());
        return static_cast<uint32_t>(cred.pid);
    }

    PeerIdentity peerIdentity() override {
        PeerIdentity id;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return id;
        id.pid = static_cast<uint32_t>(cred.pid);
        id.user = "uid:" + std::to_string(cred.uid);
        // The service's stand-in for SYSTEM and Administrators: root, or whoever runs the service.
        id.privileged = cred.uid == 0 || cred.uid == ::geteuid();
        return id;
    }

private:
    int fd_;
    Waker waker_;
    std::atomic<Clock::time_point> deadline_{Clock::time_point::max()};
    std::atomic<bool> closed_{false};
};

class SocketListener final : public Listener {
public:
    SocketListener(int fd, std::string path, int bufferBytes)
        : fd_(fd), path_(std::move(path)), bufferBytes_(bufferBytes) {}
    ~SocketListener() override {
        close();
        ::close(fd_);
    }

    Result<std::unique_ptr<Conn>> accept() override {
        // One waiter at a time polls the socket; the others queue here rather than all waking
        // for every client.
        MutexLock lock(acceptMu_);
        for (;;) {
            if (closed_) return Fail("listener closed");
            const int w = waitReady(fd_, POLLIN, waker_, Clock::time_point::max());
            if (w < 0) return Fail("listener closed");
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                if (bufferBytes_ > 0) {
                    (void)::setsockopt(c, SOL_SOCKET, SO_SNDBUF, &bufferBytes_, sizeof bufferBytes_);
                    (void)::setsockopt(c, SOL_SOCKET, SO_RCVBUF, &bufferBytes_, sizeof bufferBytes_);
                }
                return std::unique_ptr<Conn>(std::make_unique<SocketConn>(c));
            }
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            return Fail(LastOsError());
        }
    }

    void close() override {
        // The destructor calls close() again. Only the first call may unlink, or a later one could
        // remove the socket file of a new server on the same path.
        if (closed_.exchange(true)) return;
        waker_.wake();
        ::unlink(path_.c_str());
    }

private:
    int fd_;
    std::string path_;
    int bufferBytes_;
    Mutex acceptMu_;  // one waiter at a time (it guards no field)
    Waker waker_;
    std::atomic<bool> closed_{false};
};

Error pathError(const std::string& path, const Error& inner) {
    return Error("listen " + path + ": " + inner.message, inner.code);
}

}  // namespace

Result<std::unique_ptr<Listener>> Listen(const std::string& name, const ListenOptions& options) {
    sockaddr_un addr;
    if (!makeAddress(name, addr)) return Fail(pathError(name, OsError(ENAMETOOLONG)));
    // A server that answers means the name is taken; a dead socket file is cleared away.
    if (auto probe = Dial(name, std::chrono::milliseconds(0))) return Fail(pathError(name, OsError(EADDRINUSE)));
    ::unlink(name.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Fail(pathError(name, LastOsError()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // Taken before ::close, which may overwrite errno.
        const Error e = LastOsError();
        ::close(fd);
        return Fail(pathError(name, e));
    }
    ::chmod(name.c_str(), 0666);  // like the pipe: any local user may connect
    return std::unique_ptr<Listener>(
        std::make_unique<SocketListener>(fd, name, static_cast<int>(std::min<uint32_t>(options.bufferBytes, 1 << 30))));
}

Result<std::unique_ptr<Conn>> Dial(const std::string& name, std::chrono::milliseconds timeout, DialWait wait,
                                   DialAccess rights) {
    sockaddr_un addr;
    if (!makeAddress(name, addr)) return Fail(OsError(ENAMETOOLONG));
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return Fail(LastOsError());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            // A socket has no read-only open; shutting the writing side comes closest.
            if (rights == DialAccess::ReadOnly) ::shutdown(fd, SHUT_WR);
            return std::unique_ptr<Conn>(std::make_unique<SocketConn>(fd));
        }
        const int err = errno;
        ::close(fd);
        if (err != ENOENT && err != ECONNREFUSED && err != EAGAIN) return Fail(OsError(static_cast<uint32_t>(err)));
        // No socket file, or one nobody listens on: no server. A full backlog is a busy one.
        if (err != EAGAIN && wait == DialWait::ForFreeInstance) return Fail(OsError(static_cast<uint32_t>(err)));
        if (Clock::now() >= deadline) return Fail(timeoutError());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // not there yet, or backlog full
    }
}

bool IsTimeout(const Error& e) {
    return e.code == ETIMEDOUT;
}

}  // namespace brivel::platform
