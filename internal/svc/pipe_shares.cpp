// The pipe's shares: counting connections in and out per process, per user and for the reserve.
#include "svc/pipe_shares.h"

namespace brivel::svc {

std::string PipeShares::processKey(const platform::PeerIdentity& caller) {
    return caller.user + '|' + std::to_string(caller.pid);
}

ShareVerdict PipeShares::admit(const platform::PeerIdentity& caller, TimePoint now) {
    ShareVerdict v;
    const std::string process = processKey(caller);
    const bool admin = privileged(caller);
    const size_t inProcess = processes_.count(process) ? processes_[process] : 0;
    const size_t inUser = !admin && users_.count(caller.user) ? users_[caller.user] : 0;
    const size_t othersMay = limits_.total > limits_.adminReserve ? limits_.total - limits_.adminReserve : 0;
    if (caller.user.empty()) {
        v = {ShareRefusal::Unidentified, 0, 0};
    } else if (inProcess >= limits_.perProcess) {
        v = {ShareRefusal::Process, inProcess, limits_.perProcess};
    } else if (!admin && inUser >= limits_.perUser) {
        v = {ShareRefusal::User, inUser, limits_.perUser};
    } else if (!admin && unprivileged_ >= othersMay) {
        v = {ShareRefusal::Reserve, unprivileged_, othersMay};
    }
    if (!v.admitted()) {
        auto [it, first] = logged_.try_emplace(caller.user, LogState{now, 0});
        if (first || now - it->second.last >= std::chrono::minutes(1)) {
            v.log = true;
            v.unlogged = it->second.unlogged;
            it->second = LogState{now, 0};
        } else {
            ++it->second.unlogged;
        }
        return v;
    }
    ++processes_[process];
    if (!admin) {
        ++users_[caller.user];
        ++unprivileged_;
    }
    ++total_;
    return v;
}

void PipeShares::release(const platform::PeerIdentity& caller) {
    auto giveBack = [](std::map<std::string, size_t>& counts, const std::string& key) {
        auto it = counts.find(key);
        if (it == counts.end()) return false;
        if (--it->second == 0) counts.erase(it);
        return true;
    };
    if (!giveBack(processes_, processKey(caller))) return;  // never counted in
    if (!privileged(caller) && giveBack(users_, caller.user)) --unprivileged_;
    --total_;
}

}  // namespace brivel::svc
