// Status to display mapping, signatures and the peer table's cell texts.
#include "ui/display.h"

#include <fmt/format.h>

#include <iterator>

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

std::string UserErrorText(const Error& error) {
    if (ipcclient::IsNotRunning(error)) return "服务未运行";
    if (ipcclient::IsTimeout(error)) return "等待服务响应超时";
    if (ipcclient::IsCutOff(error)) return "服务中断了连接";
    return error.message;
}

namespace {

// The status line's text: how often the core had to be started again, and why the last time.
std::string footOf(const ipc::Status& s) {
    if (s.Core.Restarts <= 0) return "就绪";
    if (s.LastError.empty()) return fmt::format("就绪 · 内核已自动重启 {} 次", s.Core.Restarts);
    return fmt::format("内核已自动重启 {} 次 · 原因: {}", s.Core.Restarts, ShortenError(s.LastError));
}

// How fresh the peer data is. Its age means something only while a core runs to be asked; without
// one there is nothing to be late with, and the time of the poll is all there is to say.
TextColor refreshOf(const ipc::Status& s, const std::string& clock) {
    if (!s.Core.Running) return TextColor{"上次刷新 " + clock, colTextDim};
    if (s.DataAgeSec < 0) return TextColor{"暂无节点数据", colBad};
    if (s.DataAgeSec <= 10) return TextColor{"上次刷新 " + clock, colTextDim};
    return TextColor{fmt::format("数据滞后 {} 秒(内核无响应)", s.DataAgeSec), colBad};
}

}  // namespace

std::string TrayStateLine(const std::string& state, size_t peers, bool countPeers, const std::string& vip) {
    std::string line = state;
    if (countPeers && (peers > 0 || state == "已连接")) line += fmt::format(" · {} 个节点", peers);
    if (!vip.empty()) line += " · " + vip;
    return line;
}

std::string TrayToolTip(const std::string& line) {
    const std::string text = "Brivel · " + line;
    // UTF-16 units: one per code point of the basic plane, two above it (four-byte UTF-8).
    size_t units = 0, cut = 0, i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const size_t need = len == 4 ? 2 : 1;
        if (units + need > kToolTipMax) break;
        units += need;
        i += len;
        if (units + 1 <= kToolTipMax) cut = i;  // room left for the "…" after this one
    }
    if (i >= text.size()) return text;
    return text.substr(0, cut) + "…";
}

DisplayUpdate ComputeDisplay(const ipc::Status* status, const Error* error, const DisplayContext& context) {
    DisplayUpdate u;
    if (error && ipcclient::IsNotRunning(*error)) {
        // A service that is not registered is not "not running": the window says the one thing
        // that is so, as the install question and the status line do.
        u.hero = TextColor{context.serviceInstalled ? "未连接 · 服务未运行" : kHeroNotInstalled, colDotBusy};
        u.heroIp = "—";
        u.refresh = TextColor{context.unreachableSince.empty() ? std::string("连不上 BrivelSvc")
                                                               : "连不上 BrivelSvc · 自 " + context.unreachableSince,
                              colBad};
        u.busy = false;
        u.connectText = "连 接";
        u.trayLine = context.serviceInstalled ? "服务未运行" : "服务未安装";
        u.tooltip = TrayToolTip(*u.trayLine);
        u.tray = TrayState::Trouble;
        u.tableStale = true;
        return u;
    }
    if (error) {
        u.refresh = TextColor{"刷新失败: " + UserErrorText(*error), colBad};
        return u;
    }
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
        // "No peers found" only while the table shows none.
        u.hero = TextColor{peers == 0 ? std::string("连接中… 未发现节点 (检查主控地址/端口/密钥)")
                                      : fmt::format("连接中… · {} 个节点", peers),
                           colDotBusy};
    } else {
        u.hero = TextColor{"未连接", colDotIdle};
    }
    u.tray = TrayStateOf(s.State);
    if (const std::string sig = displaySig(s); sig != context.lastSig) u.tableSig = sig;
    u.tableStale = false;
    const bool wanted = s.State == ipc::kStateConnected || s.State == ipc::kStateConnecting;
    u.busy = wanted;
    u.connectText = s.State == ipc::kStateConnected ? "已连接" : s.State == ipc::kStateConnecting ? "连接中…" : "连 接";
    u.footLeft = footOf(s);
    u.refresh = refreshOf(s, context.clock);
    const char* word = s.State == ipc::kStateConnected    ? "已连接"
                       : s.State == ipc::kStateConnecting ? "连接中"
                       : s.State == ipc::kStateError      ? "错误"
                                                          : "未连接";
    u.trayLine = TrayStateLine(word, peers, wanted, s.Net.VIP);
    u.tooltip = TrayToolTip(*u.trayLine);
    return u;
}

bool SameSettings(const ipc::Config& a, const ipc::Config& b) {
    return a.Controller == b.Controller && a.Port == b.Port && a.Network == b.Network && a.Secret == b.Secret &&
           a.VIP == b.VIP && a.Protocol == b.Protocol;
}

std::string ElevatedOpFailure(unsigned long exitCode) {
    switch (exitCode) {
        case 1: return "提权副本不认识这个操作";
        case 2: return "提权副本没有收到有效的配置(主控地址和网络名称不能为空)";
        case 3: return "提权副本读不到服务的令牌(组网服务装好并运行了吗?)";
        case 4: return "组网服务没有完成请求(配置被拒绝, 或服务没有响应)";
        default: return fmt::format("提权副本意外退出(退出码 {})", exitCode);
    }
}

ipc::Config FormConfig(const std::string& server, const std::string& network, const std::string& secret,
                       const std::string& vip, int protoIndex) {
    ipc::Config c;
    auto [host, port] = ipcclient::SplitHostPort(server, ipc::kDefaultPort);
    c.Controller = host;
    c.Port = port;
    c.Protocol = (protoIndex < 0 || protoIndex >= ipc::kProtocolCount) ? ipc::kDefaultProtocol
                                                                       : ipc::kProtocols[protoIndex].value;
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

std::string ByteSizeText(uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // 1023.96 KB would print as "1024.0 KB": the next unit says it shorter.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace brivel::ui
