// Core command line: controller URL by protocol (wss and quic listen two ports above the base).
#include "svc/core_args.h"

#include <cstdlib>

#include "common/strings.h"
#include "svc/config.h"

namespace brivel::svc {

// Turns a stored configuration into the argument list for the core, and that list into a form for
// the log. BuildArgs settles the protocol, then normalizePeer strips a scheme, asks hasPort
// whether the configured port must be added, and lets bumpPort shift the port for wss and quic.
// The functions work on their arguments alone, so they share no state. "host:443" counts as having
// a port; ":443" and "host:" do not.
bool hasPort(std::string_view text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const size_t bracket = text.rfind(']');
    if (bracket != std::string_view::npos && bracket > colon) return false;  // [v6] without a port
    const std::string_view port = text.substr(colon + 1);
    if (port.empty()) return false;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// With delta 2, "host:443" becomes "host:445"; text without a number after its last colon is kept
// whole and gets the default port plus delta appended.
std::string bumpPort(std::string_view text, int64_t delta) {
    const size_t colon = text.rfind(':');
    if (colon != std::string_view::npos && colon != 0) {
        // Sign and digits; anything after the digits is ignored.
        std::string_view rest = text.substr(colon + 1);
        size_t n = 0;
        if (n < rest.size() && (rest[n] == '+' || rest[n] == '-')) ++n;
        const size_t digitsStart = n;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        if (n > digitsStart) {
            if (auto v = ParseInt64(rest.substr(0, n))) {
                // Wraps like the original arithmetic on overflow; no range check is wanted here.
                const auto bumped = static_cast<int64_t>(static_cast<uint64_t>(*v) + static_cast<uint64_t>(delta));
                return std::string(text.substr(0, colon)) + ":" + std::to_string(bumped);
            }
        }
    }
    return std::string(text) + ":" + std::to_string(kDefaultPort + delta);
}

std::string normalizePeer(std::string_view controller, int64_t port, std::string_view protocol) {
    std::string_view rest = TrimSpace(controller);
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest = rest.substr(scheme + 3);
    std::string hostPort(rest);
    // A port written in the controller wins over the separate setting, and a setting of zero or
    // less falls back to the default.
    if (!hasPort(hostPort)) hostPort += ":" + std::to_string(port > 0 ? port : kDefaultPort);
    if (protocol == "udp") return "udp://" + hostPort;
    if (protocol == "wss") return "wss://" + bumpPort(hostPort, 2);
    if (protocol == "quic") return "quic://" + bumpPort(hostPort, 2);
    // kcp ends up here as well, which fits BuildArgs giving it tcp as the default protocol plus
    // the proxy switch.
    return "tcp://" + hostPort;
}

std::vector<std::string> BuildArgs(const ipc::Config& cfg) {
    const std::string protocol = NormalizeProtocol(cfg.Protocol);
    std::vector<std::string> args = {"--network-name",
                                     cfg.Network,
                                     "--network-secret",
                                     cfg.Secret,
                                     "--dev-name",
                                     "Brivel",
                                     "-p",
                                     normalizePeer(cfg.Controller, cfg.Port, protocol)};
    if (protocol == "kcp") {
        args.insert(args.end(), {"--default-protocol", "tcp", "--enable-kcp-proxy"});
    } else {
        args.insert(args.end(), {"--default-protocol", protocol});
    }
    const std::string vip = TrimSpaceCopy(cfg.VIP);
    if (!vip.empty()) {
        args.insert(args.end(), {"-i", vip});
    } else {
        args.push_back("--dhcp");
    }
    return args;
}

std::string maskSecretArgs(const std::vector<std::string>& args) {
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        out += (i > 0 && args[i - 1] == "--network-secret") ? "****" : args[i];
    }
    return out;
}

}  // namespace brivel::svc
