// How a status result becomes texts and colours of the main window; free of Win32.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "ipc/contract.h"
#include "ipc/records.h"
#include "ui/theme.h"

namespace brivel::ui {

struct TextColor {
    std::string text;
    Color color = 0;
    bool operator==(const TextColor&) const = default;
};

// The tray icon's variant: the displayed state as a coloured dot.
enum class TrayState { Connected, Connecting, Trouble, Disconnected };
TrayState TrayStateOf(const std::string& serviceState);

// What applyStatus changes; an empty member leaves that part of the window as it is.
struct DisplayUpdate {
    std::optional<TextColor> hero;  // state text and dot colour
    std::optional<std::string> heroIp;
    std::optional<TextColor> refresh;
    std::optional<bool> busy;
    std::optional<std::string> connectText;
    std::optional<std::string> footLeft;
    std::optional<std::string> tooltip;
    std::optional<std::string> trayLine;  // the tray menu's first line: the state, as the tooltip says it
    std::optional<TrayState> tray;        // the displayed state's tray variant
    std::optional<std::string> lastState;
    std::optional<std::string> tableSig;  // set: give the table the status's peers and keep this signature
    // The table's rows are the last ones the service gave, not live (it cannot be reached): shown
    // greyed, without the latency and loss colours that would look current.
    std::optional<bool> tableStale;
    // A connect or disconnect request is under way: both buttons off until it is answered.
    std::optional<bool> requestPending;
    // The form differs from the settings the connection runs with: the connect button applies it.
    std::optional<bool> canApply;
    std::optional<std::string> disconnectText;
};

// What a poll's display depends on besides its outcome.
struct DisplayContext {
    std::string lastSig;  // the signature of the rows the table shows
    std::string clock;    // the local time of the update, hh:mm:ss
    // When the service does not answer: whether it is registered at all, and since when (hh:mm:ss
    // of the first poll it did not answer) it has not answered.
    bool serviceInstalled = true;
    std::string unreachableSince;
};

// One poll's outcome: the status (when it arrived) or the error.
DisplayUpdate ComputeDisplay(const ipc::Status* status, const Error* error, const DisplayContext& context);
inline DisplayUpdate ComputeDisplay(const ipc::Status* status, const Error* error, const std::string& lastSig,
                                    const std::string& clock) {
    return ComputeDisplay(status, error, DisplayContext{lastSig, clock});
}

// The tray's words for the state shown: the menu's first line ("已连接 · 5 个节点 · 10.126.0.135"), and
// with the name before it the icon's tooltip. The peers are counted while a connection is up or
// coming up; the virtual IP is given when there is one.
std::string TrayStateLine(const std::string& state, size_t peers, bool countPeers, const std::string& vip);
// "Brivel · " and the line, within the 127 characters (UTF-16 units) a tooltip holds: a longer
// one is cut with "…".
std::string TrayToolTip(const std::string& line);
inline constexpr size_t kToolTipMax = 127;
// Before the first status.
inline constexpr const char* kTrayLineAtStart = "未连接";

// What the window says of a failed request: the service's own message as it came (Chinese), and for
// the pipe's own failures a Chinese sentence in place of the system's English.
std::string UserErrorText(const Error& error);

std::string peersSig(const ipc::PeerList& peers);
std::string displaySig(const ipc::Status& status);
// More than 42 code points: the first 42 and "…".
std::string ShortenError(const std::string& text);

// Whether two configurations say the same (every field; the secret as each carries it, masked or not).
bool SameSettings(const ipc::Config& a, const ipc::Config& b);
// Why an elevated copy of the window failed, by its exit code.
std::string ElevatedOpFailure(unsigned long exitCode);

// The form's configuration from the field texts and the selected protocol index.
ipc::Config FormConfig(const std::string& server, const std::string& network, const std::string& secret,
                       const std::string& vip, int protoIndex);
// The server field's text for a loaded configuration (nothing when the controller is empty).
std::optional<std::string> ServerFieldText(const ipc::Config& cfg);
// The index of the protocol value, or -1.
int ProtoIndex(const std::string& protocol);
// The select box's entries, in the order of ipc::kProtocols.
std::vector<std::string> ProtocolLabels();

// Peer table cells.
std::string LatencyText(int64_t ms);
Color LatencyColor(int64_t ms);
std::string LossText(int64_t pct);
Color LossColor(int64_t pct);
std::string TunnelLabel(const std::string& tunnel);
std::string NatLabel(const std::string& nat);
std::string ConnectionLabel(bool direct);
// A byte count for people: "0 B", "512 B", "1.5 KB", "12.3 MB", "2.0 GB" (units of 1024).
std::string ByteSizeText(uint64_t bytes);

// Fixed texts of the "service not installed" state.
inline constexpr const char* kHeroNotInstalled = "未连接 · 服务未安装";
inline constexpr const char* kFootNotInstalled = "服务未安装 · 点「连 接」可重新安装";

}  // namespace brivel::ui
