// Who may hold how many of the pipe's connections: a share per client process and per user, and a
// reserve only SYSTEM and Administrators reach, so no one caller can take the pipe from the rest.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "platform/pipe.h"

namespace brivel::svc {

struct ShareLimits {
    // Connections the pipe serves at once, everyone's together.
    size_t total = 64;
    // What one client process may hold (administrators too: under them a runaway window is still
    // one window). A process is counted within its user, so a client that reports another's
    // process id takes only from its own user's share.
    size_t perProcess = 16;
    // What all processes of one user may hold together. SYSTEM and Administrators have none.
    size_t perUser = 32;
    // Connections only SYSTEM and Administrators reach: everyone else together holds at most
    // total - adminReserve.
    size_t adminReserve = 8;
};

// Which share a refused connection would have gone beyond; or that its caller let itself not be
// identified. The window and every tool of ours dial at identification level; a caller that refuses
// it is not given a place at all: as one bucket of its own, such callers from any account would
// take a user's share beside their own account's, and leave other users' windows only the reserve.
enum class ShareRefusal { None, Process, User, Reserve, Unidentified };

struct ShareVerdict {
    ShareRefusal refusal = ShareRefusal::None;
    size_t held = 0;   // what that share held already
    size_t limit = 0;  // and what it may hold
    // Refusals are logged once a minute per user: a caller may start processes without end, but
    // not accounts. `unlogged` counts this user's refusals since its last logged one.
    bool log = false;
    size_t unlogged = 0;
    bool admitted() const { return refusal == ShareRefusal::None; }
};

// The counts behind the verdicts. Not locked: its owner serialises admit and release.
class PipeShares {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    explicit PipeShares(ShareLimits limits) : limits_(limits) {}

    // Counts the connection in when the caller's shares allow it.
    ShareVerdict admit(const platform::PeerIdentity& caller, TimePoint now);
    // Gives back what admit counted in for the same caller.
    void release(const platform::PeerIdentity& caller);
    // Connections counted in now.
    size_t held() const { return total_; }

private:
    static bool privileged(const platform::PeerIdentity& caller) { return caller.privileged && !caller.user.empty(); }
    static std::string processKey(const platform::PeerIdentity& caller);

    struct LogState {
        TimePoint last;
        size_t unlogged = 0;
    };

    ShareLimits limits_;
    size_t total_ = 0;
    size_t unprivileged_ = 0;
    std::map<std::string, size_t> processes_;  // user and pid → held; entries at 0 are removed
    std::map<std::string, size_t> users_;      // unprivileged users only
    std::map<std::string, LogState> logged_;   // by user
};

}  // namespace brivel::svc
