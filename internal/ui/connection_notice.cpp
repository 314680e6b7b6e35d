// The rules for the lost-connection and reconnected balloons.
#include "ui/connection_notice.h"

#include <utility>

#include "ipc/records.h"

namespace brivel::ui {
namespace {

// States after "connected" that the user did not ask for: the service is gone, the core failed,
// or the core is looking for its peers again.
bool isTrouble(const std::string& state) {
    return state.empty() || state == ipc::kStateError || state == ipc::kStateConnecting;
}

}  // namespace

std::optional<Balloon> ConnectionNotice::onPoll(const std::string& state, const std::string& shown) {
    const bool grace = std::exchange(graceNext_, false);
    if (state == ipc::kStateConnected) {
        const bool comeBack = told_;
        wasConnected_ = true;
        troublePolls_ = 0;
        told_ = false;
        if (comeBack) return Balloon{"已重新连接", shown};
        return std::nullopt;
    }
    if (!isTrouble(state)) {
        // Disconnected (or anything calm): whatever happened before is over, without news.
        wasConnected_ = false;
        troublePolls_ = 0;
        told_ = false;
        return std::nullopt;
    }
    if (!wasConnected_ || told_ || grace) return std::nullopt;
    if (++troublePolls_ < kPollsBeforeNotice) return std::nullopt;
    told_ = true;
    return Balloon{"连接已断开", shown};
}

void ConnectionNotice::onResume() {
    troublePolls_ = 0;
    graceNext_ = true;
}

void ConnectionNotice::onDisconnectRequested() {
    wasConnected_ = false;
    troublePolls_ = 0;
    told_ = false;
}

}  // namespace brivel::ui
