// Child processes natively: posix_spawn, CLOEXEC pipes, pidfd waits.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "platform/system.h"

// Starts children with posix_spawn and hands each back as a Child that owns its pid and the read
// ends of its output pipes. launch() first queues what the child must do to its descriptors, then
// builds argv and the environment, spawns, and moves the read ends into streams. From there one
// thread may sit in read() or wait() while another calls cancel() or terminate(); atomics carry
// the state between them. Destroying a child that was not waited for kills and reaps it.
extern char** environ;

namespace brivel::platform {
namespace {

class FdStream final : public ReadStream {
public:
    explicit FdStream(int fd) : fd_(fd) {
        // A second pipe lets cancel() interrupt the poll in read(). If it cannot be made, both
        // ends stay -1, which poll ignores, so reading still works.
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    }
    ~FdStream() override {
        ::close(fd_);
        if (wake_[0] >= 0) ::close(wake_[0]);
        if (wake_[1] >= 0) ::close(wake_[1]);
    }

    // Polls the output and the wake pipe together with no time limit. Once every write end is
    // closed, poll reports the hang-up and ::read gives 0, the end of the stream.
    Result<size_t> read(char* buf, size_t n) override {
        for (;;) {
            if (cancelled_) return size_t{0};
            pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return Fail(LastOsError());
            }
            // Checked before the output, so a cancel wins over data still in the pipe. The wake
            // byte is never read out.
            if (p[1].revents) return size_t{0};
            const ssize_t got = ::read(fd_, buf, n);
            if (got >= 0) return static_cast<size_t>(got);
            if (errno == EINTR || errno == EAGAIN) continue;
            return Fail(LastOsError());
        }
    }

    int fd() const { return fd_; }

    void cancel() override {
        cancelled_ = true;
        const char c = 1;
        // The write end is non-blocking, so repeated cancels cannot hang on a full pipe.
        if (wake_[1] >= 0) (void)!::write(wake_[1], &c, 1);
    }

private:
    int fd_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> cancelled_{false};
};

class PosixChild final : public Child {
public:
    PosixChild(pid_t pid, bool group, std::unique_ptr<FdStream> out, std::unique_ptr<FdStream> err)
        : pid_(pid), group_(group), out_(std::move(out)), err_(std::move(err)) {
        ended_[0] = !out_;
        ended_[1] = !err_;
    }
    ~PosixChild() override {
        if (group_) ::kill(-pid_, SIGKILL);  // whatever of its group is still there
        if (!reaped_) {
            // Never leave a zombie behind: the process must be gone before we forget it.
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (pidfd_ >= 0) ::close(pidfd_);
    }

    uint32_t pid() const override { return static_cast<uint32_t>(pid_); }
    ReadStream* stdoutStream() override { return out_.get(); }
    ReadStream* stderrStream() override { return err_.get(); }

    Result<uint32_t> wait() override {
        if (exit_) return *exit_;
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid_, &status, 0);
            if (r == pid_) break;
            if (r < 0 && errno == EINTR) continue;
            return Fail(LastOsError());
        }
        reaped_ = true;
        return exitCode(status);
    }

    Result<void> terminate(uint32_t exitCode) override {
        // The group outlives its leader while a member is left: it is ended even after the leader.
        if (group_) ::kill(-pid_, SIGKILL);
        if (reaped_) return Fail(OsError(ESRCH));
        // Stored before the kill, so a wait() woken by it already finds the code. After
        // terminate(7), a child that dies of the signal is reported as 7, not 137.
        killedWith_ = static_cast<int64_t>(exitCode);
        if (::kill(pid_, SIGKILL) != 0) return Fail(LastOsError());
        return {};
    }

    ChildProgress follow(const OutputSink& sink, FollowUntil until, std::chrono::milliseconds limit, TimeSource& time,
                         std::stop_token stop) override {
        // The exit is watched through a pidfd (readable once the process has ended) beside the pipes.
        if (pidfd_ < 0 && !exit_) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        const bool timed = limit != kFollowForever;
        const auto deadline = timed ? time.now() + limit : TimeSource::TimePoint{};
        for (;;) {
            if (!exit_ && pidfd_ < 0) reapIfGone();  // no pidfd: looked at in the slices below
            const ChildProgress now = progress();
            if (until == FollowUntil::Exit ? now.exit.has_value() : now.outputEnded) return now;
            if (stop.stop_requested()) return now;
            int waitMs = -1;
            if (timed) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - time.now());
                if (left.count() <= 0) return now;
                waitMs = static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
            }
            // A stop token is looked at in slices, as the clock's own sleeps do.
            if (stop.stop_possible() || (!exit_ && pidfd_ < 0)) waitMs = waitMs < 0 ? 100 : std::min(waitMs, 100);
            pollfd fds[3];
            int kinds[3];
            nfds_t n = 0;
            if (!exit_ && pidfd_ >= 0) fds[n] = {pidfd_, POLLIN, 0}, kinds[n++] = 0;
            if (!ended_[0]) fds[n] = {out_->fd(), POLLIN, 0}, kinds[n++] = 1;
            if (!ended_[1]) fds[n] = {err_->fd(), POLLIN, 0}, kinds[n++] = 2;
            const int ready = ::poll(fds, n, waitMs);
            if (ready < 0 && errno != EINTR) {
                // Nothing can be waited for: the output is given up and the exit waited for as such.
                abandonOutput();
                if (!exit_) exit_ = wait();
                continue;
            }
            for (nfds_t i = 0; ready > 0 && i < n; ++i) {
                if (fds[i].revents == 0) continue;
                if (kinds[i] == 0) {
                    reapIfGone();
                    continue;
                }
                const int stream = kinds[i];
                const ssize_t got = ::read(fds[i].fd, buf_, sizeof buf_);
                if (got > 0) {
                    sink(stream, std::string_view(buf_, static_cast<size_t>(got)));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    ended_[stream - 1] = true;
                }
            }
        }
    }

    void abandonOutput() override { ended_[0] = ended_[1] = true; }

private:
    Result<uint32_t> exitCode(int status) const {
        if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) {
            if (killedWith_ >= 0) return static_cast<uint32_t>(killedWith_.load());
            return static_cast<uint32_t>(128 + WTERMSIG(status));
        }
        return uint32_t{1};
    }
    void reapIfGone() {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid_) {
            reaped_ = true;
            exit_ = exitCode(status);
        } else if (r < 0) {
            exit_ = Fail(LastOsError());
        }
    }
    ChildProgress progress() const {
        ChildProgress p;
        p.exit = exit_;
        p.outputEnded = ended_[0] && ended_[1];
        return p;
    }

    pid_t pid_;
    bool group_;
    std::unique_ptr<FdStream> out_;
    std::unique_ptr<FdStream> err_;
    std::atomic<bool> reaped_{false};
    std::atomic<int64_t> killedWith_{-1};
    // What follow has seen so far.
    int pidfd_ = -1;
    std::optional<Result<uint32_t>> exit_;
    bool ended_[2] = {true, true};
    char buf_[65536];
};

}  // namespace

class PosixLauncher final : public ProcessLauncher {
public:
    LaunchResult launch(const LaunchSpec& plan) override {
        auto pipeFail = [](const Error& e) { return tl::unexpected<LaunchError>(LaunchError{e, true}); };
        auto startFail = [](const Error& e) { return tl::unexpected<LaunchError>(LaunchError{e, false}); };
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        struct Cleanup {
            posix_spawn_file_actions_t* fa;
            int fds[4] = {-1, -1, -1, -1};
            ~Cleanup() {
                posix_spawn_file_actions_destroy(fa);
                for (int fd : fds)
                    if (fd >= 0) ::close(fd);
            }
        } cleanup{&fa};
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        auto setup = [&](Stdio mode, int target, int* slot) -> Result<void> {
            if (mode == Stdio::Null) {
                posix_spawn_file_actions_addopen(&fa, target, "/dev/null", O_WRONLY, 0);
                return {};
            }
            if (pipe2(slot, O_CLOEXEC) != 0) return Fail(LastOsError());
            posix_spawn_file_actions_adddup2(&fa, slot[1], target);
            return {};
        };
        if (auto r = setup(plan.out, 1, &cleanup.fds[0]); !r) return pipeFail(r.error());
        if (auto r = setup(plan.err, 2, &cleanup.fds[2]); !r) return pipeFail(r.error());
        if (!plan.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, plan.cwd.c_str());

        std::vector<std::string> argStore;
        argStore.push_back(plan.exe);
        for (const auto& a : plan.args) argStore.push_back(a);
        std::vector<char*> argv;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStore;
        std::map<std::string, std::string> vars;
        for (char** e = environ; e && *e; ++e) {
            std::string entry(*e);
            const size_t eq = entry.find('=');
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [k, v] : plan.env) vars[k] = v;
        for (const auto& [k, v] : vars) envStore.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        struct AttrCleanup {
            posix_spawnattr_t* a;
            ~AttrCleanup() { posix_spawnattr_destroy(a); }
        } attrCleanup{&attr};
        if (plan.newProcessGroup) {
            posix_spawnattr_setpgroup(&attr, 0);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        }
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, plan.exe.c_str(), &fa, &attr, argv.data(), envp.data());
        if (rc != 0) return startFail(OsError(static_cast<uint32_t>(rc)));
        std::unique_ptr<FdStream> out, err;
        if (cleanup.fds[0] >= 0) {
            out = std::make_unique<FdStream>(cleanup.fds[0]);
            cleanup.fds[0] = -1;
        }
        if (cleanup.fds[2] >= 0) {
            err = std::make_unique<FdStream>(cleanup.fds[2]);
            cleanup.fds[2] = -1;
        }
        return LaunchResult(std::make_unique<PosixChild>(pid, plan.newProcessGroup, std::move(out), std::move(err)));
    }

    void waitExit(uint32_t pid, std::chrono::milliseconds timeout) override {
        // A pidfd becomes readable when its process exits, and unlike waitpid it also works for
        // processes that are not our children. If it cannot be opened, for instance because the
        // process is gone, there is no wait.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (fd < 0) return;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, static_cast<int>(timeout.count())) < 0 && errno == EINTR) {
        }
        ::close(fd);
    }
};

// Built on the first call and shared by all callers; the launcher holds no state of its own.
ProcessLauncher& SystemLauncher() {
    static PosixLauncher launcher;
    return launcher;
}

}  // namespace brivel::platform
