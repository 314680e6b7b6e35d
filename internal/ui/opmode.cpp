// Operation mode: the elevated copy of the client sends one privileged request and exits.
#include "ui/opmode.h"

#include <chrono>
#include <optional>

#include "common/strings.h"
#include "ipc/codec.h"
#include "ipcclient/client.h"
#include "platform/pipe.h"
#include "platform/system.h"

namespace brivel::ui {
namespace {

// A configuration is a few hundred bytes; anything near this is not one.
constexpr size_t kMaxHandoffBytes = 64 * 1024;
// The window waits for the copy, not the other way round: these only bound a window that hung.
constexpr std::chrono::seconds kHandoffDial{30};
constexpr std::chrono::seconds kHandoffRead{30};

bool isHandoffPipeName(std::string_view name) {
    if (name.size() != kHandoffPipePrefix.size() + 32) return false;
    if (name.substr(0, kHandoffPipePrefix.size()) != kHandoffPipePrefix) return false;
    for (const char c : name.substr(kHandoffPipePrefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The configuration from the input; nothing when it cannot be had.
std::optional<ipc::Config> inputConfig(const OpInput& input) {
    ipc::Config cfg;
    if (!input.payloadPipe.empty()) {
        if (!input.payload.empty()) return std::nullopt;  // two sources: neither is taken
        auto line = readHandoff(input.payloadPipe);
        if (!line || !ipc::DecodeText(*line, cfg)) return std::nullopt;
        return cfg;
    }
    if (!input.payload.empty()) {
        auto json = Base64Decode(input.payload);
        if (!json || !ipc::DecodeText(*json, cfg)) return std::nullopt;
    }
    return cfg;
}

}  // namespace

Result<std::string> readHandoff(const std::string& name) {
    if (!isHandoffPipeName(name)) return Fail("not a hand-off pipe: " + name);
    // A pipe that is not there any more fails at once; a busy one (another client the window is
    // turning away) is waited for.
    auto conn = platform::Dial(name, kHandoffDial, platform::DialWait::ForFreeInstance, platform::DialAccess::ReadOnly);
    if (!conn) return Fail(conn.error());
    // The name is on this copy's command line for anyone to read, and once the window has closed its
    // pipe anybody may make one of that name: only the window that started this copy is listened to.
    auto server = (*conn)->peerProcessId();
    auto parent = platform::ParentProcessId();
    if (!server || !parent || *server != *parent)
        return Fail("hand-off pipe not served by the window that started this copy");
    (*conn)->setDeadline(platform::Clock::now() + kHandoffRead);
    std::string got;
    char buf[4096];
    for (;;) {
        if (const size_t end = got.find('\n'); end != std::string::npos) return got.substr(0, end);
        if (got.size() > kMaxHandoffBytes) return Fail("hand-off too long");
        auto n = (*conn)->read(buf, sizeof buf);
        if (!n) return Fail(n.error());
        if (*n == 0) return Fail("hand-off ended before its line did");
        got.append(buf, *n);
    }
}

int RunOp(const std::string& op, const OpInput& input) {
    if (op == "connect") {
        const std::optional<ipc::Config> cfg = inputConfig(input);
        if (!cfg) return 2;
        auto token = ipcclient::ReadToken();
        if (!token) return 3;
        if (TrimSpace(cfg->Controller).empty() || TrimSpace(cfg->Network).empty()) return 2;
        if (!ipcclient::Connect(*cfg, *token)) return 4;
        return 0;
    }
    if (op == "disconnect") {
        auto token = ipcclient::ReadToken();
        if (!token) return 3;
        if (!ipcclient::Disconnect(*token)) return 4;
        return 0;
    }
    return 1;
}

}  // namespace brivel::ui
