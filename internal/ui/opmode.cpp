// Operation mode: the elevated copy of the client sends one privileged request and exits.
#include "common/strings.h"
#include "ipc/codec.h"
#include "ipcclient/client.h"
#include "ui/opmode.h"

namespace brivel::ui {

// Returns 0 on success, 1 for an unknown op, 2 for a bad or incomplete configuration, 3 when no
// token can be read and 4 when the request fails.
int RunOp(const std::string& op, const std::string& payload) {
    if (op == "connect") {
        ipc::Config cfg;
        if (!payload.empty()) {
            auto json = Base64Decode(payload);
            if (!json || !ipc::DecodeText(*json, cfg)) return 2;
        }
        auto token = ipcclient::ReadToken();
        if (!token) return 3;
        // Checked after the token, so a missing token gives 3 even if these fields are blank.
        if (TrimSpace(cfg.Controller).empty() || TrimSpace(cfg.Network).empty()) return 2;
        if (!ipcclient::Connect(cfg, *token)) return 4;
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
