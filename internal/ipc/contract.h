// What the service and the window agree on: the service's name, its pipe, the files in the data
// folder, the methods with their wire names and who may call them, the tunnel protocols and the
// default port. A change here reaches both programs; nothing else spells these. Where the data
// folder is and which pipe a test run uses are the machine's (platform/locations.h).
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::ipc {

inline constexpr const char* kServiceName = "BrivelSvc";

// The pipe (a test run may point both programs at another: platform::PipeName). The POSIX build,
// which runs the service's logic for the tests, listens on a Unix socket instead.
#ifdef _WIN32
inline constexpr const char* kPipeName = R"(\\.\pipe\brivel-svc)";
#else
inline constexpr const char* kPipeName = "/tmp/brivel-svc.sock";
#endif

// What the data folder (platform::DataRoot) holds.
inline constexpr const char* kConfigFileName = "config.json";
inline constexpr const char* kTokenFileName = "ipc.token";
inline constexpr const char* kLogFolderName = "logs";
inline constexpr const char* kServiceLogName = "svc.log";
inline constexpr const char* kCoreLogName = "core.log";

// The methods. Those that change what the machine does, or read the logs, need the token.
enum class Method { Ping, Status, GetConfig, SetConfig, Connect, Disconnect, Logs };

struct MethodInfo {
    Method method;
    const char* wireName;
    bool needsToken;
};
inline constexpr MethodInfo kMethods[] = {
    {Method::Ping, "ping", false},
    {Method::Status, "status", false},
    {Method::GetConfig, "getConfig", false},
    {Method::SetConfig, "setConfig", true},
    {Method::Connect, "connect", true},
    {Method::Disconnect, "disconnect", true},
    {Method::Logs, "logs", true},
};
const char* WireName(Method m);
bool NeedsToken(Method m);
// The method a wire name names (exactly, case included); nothing for an unknown one.
std::optional<Method> ParseMethod(std::string_view wireName);

// The tunnel protocols in the order the window lists them; the first is the default.
struct ProtocolInfo {
    const char* value;  // in config.json and on the core's command line
    const char* label;  // in the window's select box
};
inline constexpr ProtocolInfo kProtocols[] = {
    {"kcp", "KCP · 稳定优先 (默认)"},
    {"tcp", "TCP · 纯 TCP 隧道"},
    {"udp", "UDP · 低延迟"},
    {"wss", "WSS · 伪装HTTPS (抗封锁)"},
    {"quic", "QUIC · 抗丢包/抗封 (推荐跨境)"},
};
inline constexpr int kProtocolCount = static_cast<int>(std::size(kProtocols));
inline constexpr const char* kDefaultProtocol = kProtocols[0].value;
// The index of a protocol value in kProtocols; nothing for an unknown one.
std::optional<int> ProtocolIndex(std::string_view value);

// The controller's port when the address names none.
inline constexpr int64_t kDefaultPort = 11010;

}  // namespace brivel::ipc
