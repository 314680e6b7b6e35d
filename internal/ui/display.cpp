// Status to display mapping, signatures and the peer table's cell texts.
#include "ui/display.h"

#include <fmt/format.h>

#include "common/strings.h"
#include "ipcclient/client.h"

namespace brivel::ui {

std::string ShortenError(const std::string& text) {
    // The limit counts code points, not bytes, so Chinese text gets the same 42 characters as
    // Latin text. A text of exactly 42 is left whole.
    if (CountRunes(text) <= 42) return text;
    return std::string(FirstRunes(text, 42)) + "…";
}

// A peer field that is missing from this format does not cause a table update when it changes.
// Order counts as well: the same peers in another order give another signature.
std::string peersSig(const ipc::PeerList& peers) {
    std::string sig;
    for (const auto& p : peers) {
        sig += fmt::format("{}|{}|{}|{}|{}|{}|{}|{};", p.IP, p.Hostname, p.LatencyMs, p.LossPct, p.Tunnel,
                           p.Direct ? "true" : "false", p.NatType, p.IsSelf ? "true" : "false");
    }
    return sig;
}

std::string displaySig(const ipc::Status& s) {
    // No peer list and an empty one give the same signature. The two bars are there even when all
    // parts are empty, so a signature is never an empty string and an empty lastSig always leads
    // to a table update.
    return s.State + "|" + s.Net.VIP + "|" + (s.Net.Peers ? peersSig(*s.Net.Peers) : std::string());
}

TrayState TrayStateOf(const std::string& serviceState) {
    if (serviceState == ipc::kStateConnected) return TrayState::Connected;
    if (serviceState == ipc::kStateConnecting) return TrayState::Connecting;
    if (serviceState == ipc::kStateError) return TrayState::Trouble;
    return TrayState::Disconnected;  // as the hero shows any other state
}

// An error is looked at before the status. A service that is not running resets the hero, button,
// tooltip and tray; any other error changes the refresh text alone, so the last known state stays
// on view. Neither error path sets tableSig, so the table keeps its rows.
DisplayUpdate ComputeDisplay(const ipc::Status* status, const Error* error, const std::string& lastSig,
                             const std::string& clock) {
    DisplayUpdate u;
    if (error && ipcclient::IsNotRunning(*error)) {
        u.hero = TextColor{"未连接 · 服务未运行", colDotBusy};
        u.heroIp = "—";
        u.refresh = TextColor{"连不上 BrivelSvc", colBad};
        u.busy = false;
        u.connectText = "连 接";
        u.tooltip = "Brivel Client — 服务未运行";
        u.tray = TrayState::Trouble;
        return u;
    }
    if (error) {
        u.refresh = TextColor{"刷新失败: " + error->message, colBad};
        return u;
    }
    // Without an error the caller must pass a status; it is not checked for null.
    const ipc::Status& s = *status;
    const size_t peers = s.Net.Peers ? s.Net.Peers->size() : 0;
    u.lastState = s.State;
    u.heroIp = s.Net.VIP.empty() ? "—" : s.Net.VIP;
    if (s.State == ipc::kStateError) {
        u.hero = TextColor{"错误: " + (s.LastError.empty() ? std::string("未知错误") : ShortenError(s.LastError)),
                           colDotError};
    } else if (s.State == ipc::kStateConnected) {
        u.hero = TextColor{s.Net.VIP.empty() ? fmt::format("已连接 · {} 个节点 · 等待分配 IP", peers)
                                             : fmt::format("已连接 · {} 个节点", peers),
                           colDotOk};
    } else if (s.State == ipc::kStateConnecting) {
        u.hero = TextColor{"连接中… 未发现节点 (检查主控地址/端口/密钥)", colDotBusy};
    } else {
        u.hero = TextColor{"未连接", colDotIdle};
    }
    u.tray = TrayStateOf(s.State);
    // Set only on a change, so a poll that brings the same peers does not refill the table.
    if (const std::string sig = displaySig(s); sig != lastSig) u.tableSig = sig;
    const bool wanted = s.State == ipc::kStateConnected || s.State == ipc::kStateConnecting;
    u.busy = wanted;
    u.connectText = s.State == ipc::kStateConnected    ? "已连接"
                    : s.State == ipc::kStateConnecting ? "连接中…"
                                                       : "连 接";
    u.footLeft = s.Core.Restarts <= 0 ? std::string("就绪") : fmt::format("就绪 · 内核已自动重启 {} 次", s.Core.Restarts);
    // A negative age means no data has come yet; 0 to 10 seconds count as fresh, and from 11 on
    // the lag is shown.
    if (s.DataAgeSec < 0) {
        u.refresh = TextColor{"暂无节点数据", colBad};
    } else if (s.DataAgeSec <= 10) {
        u.refresh = TextColor{"上次刷新 " + clock, colTextDim};
    } else {
        u.refresh = TextColor{fmt::format("数据滞后 {} 秒(内核无响应)", s.DataAgeSec), colBad};
    }
    // An address goes before the state: as long as there is one, the tooltip shows it even in the
    // error state.
    if (!s.Net.VIP.empty()) {
        u.tooltip = "Brivel Client — " + s.Net.VIP;
    } else if (s.State == ipc::kStateConnected) {
        u.tooltip = "Brivel Client — 已连接";
    } else if (s.State == ipc::kStateConnecting) {
        u.tooltip = "Brivel Client — 连接中";
    } else if (s.State == ipc::kStateError) {
        u.tooltip = "Brivel Client — 错误";
    } else {
        u.tooltip = "Brivel Client — 未连接";
    }
    return u;
}

ipc::Config FormConfig(const std::string& server, const std::string& network, const std::string& secret,
                       const std::string& vip, int protoIndex) {
    ipc::Config c;
    auto [host, port] = ipcclient::SplitHostPort(server, ipc::kDefaultPort);
    c.Controller = host;
    c.Port = port;
    // An index out of range, such as the -1 that ProtoIndex gives for an unknown value, falls back
    // to the default protocol.
    c.Protocol = (protoIndex < 0 || protoIndex >= ipc::kProtocolCount) ? ipc::kDefaultProtocol
                                                                         : ipc::kProtocols[protoIndex].value;
    // Spaces at either end are dropped from the secret too, so a secret cannot begin or end with
    // one.
    c.Network = TrimSpaceCopy(network);
    c.Secret = TrimSpaceCopy(secret);
    c.VIP = TrimSpaceCopy(vip);
    return c;
}

std::optional<std::string> ServerFieldText(const ipc::Config& cfg) {
    if (cfg.Controller.empty()) return std::nullopt;
    // The port is written out even when it is the default one.
    return cfg.Controller + ":" + std::to_string(cfg.Port);
}

int ProtoIndex(const std::string& protocol) {
    return ipc::ProtocolIndex(protocol).value_or(-1);
}

std::vector<std::string> ProtocolLabels() {
    std::vector<std::string> labels;
    for (const auto& p : ipc::kProtocols) labels.emplace_back(p.label);
    return labels;
}

std::string LatencyText(int64_t ms) {
    // Zero and below mean no measurement and show as a dash, which LatencyColor matches with the
    // dim colour.
    return ms > 0 ? fmt::format("{} ms", ms) : "—";
}

Color LatencyColor(int64_t ms) {
    if (ms <= 0) return colTextDim;
    // The bounds belong to the worse class: 79 is good, 80 and 149 are a warning, 150 is bad.
    if (ms < 80) return colGood;
    if (ms < 150) return colWarn;
    return colBad;
}

std::string LossText(int64_t pct) {
    return fmt::format("{}%", pct);
}

Color LossColor(int64_t pct) {
    return pct > 0 ? colBad : colText;
}

std::string TunnelLabel(const std::string& t) {
    if (t.empty()) return "—";
    if (t == "wg") return "WireGuard";
    if (t == "udp") return "UDP";
    if (t == "wss") return "WSS";
    if (t == "kcp") return "KCP";
    if (t == "tcp") return "TCP";
    if (t == "quic") return "QUIC";
    // A tunnel type without a label here is shown as the service sent it. The comparisons are
    // case-sensitive.
    return t;
}

std::string NatLabel(const std::string& nat) {
    return (nat.empty() || nat == "-") ? "—" : nat;
}

std::string ConnectionLabel(bool direct) {
    return direct ? "P2P 直连" : "中转";
}

}  // namespace brivel::ui
