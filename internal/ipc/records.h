// The records both programs exchange over the pipe, its name and its words.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brivel::ipc {

inline constexpr size_t kMaxLineBytes = 1024 * 1024;

// State words of Status::State.
inline constexpr const char* kStateDisconnected = "disconnected";
inline constexpr const char* kStateConnecting = "connecting";
inline constexpr const char* kStateConnected = "connected";
inline constexpr const char* kStateError = "error";

// Error codes of Response::Error.
inline constexpr const char* kErrBadRequest = "EBADREQ";
inline constexpr const char* kErrPermission = "EPERM";
inline constexpr const char* kErrInternal = "EINTERNAL";

struct Request {
    int64_t ID = 0;
    std::string Method;
    std::string Token;   // omitted when empty
    std::string Params;  // raw JSON text; empty means absent ("null" is present)
};

struct Response {
    int64_t ID = 0;
    bool OK = false;
    std::optional<std::string> Result;  // raw JSON text; present exactly when OK
    std::string Error;                  // omitted when empty
    std::string Message;                // omitted when empty
};

struct Config {
    std::string Controller;
    int64_t Port = 0;
    std::string Network;
    std::string Secret;
    std::string VIP;
    std::string Protocol;

    bool operator==(const Config&) const = default;
};

// What getConfig adds after the six settings: the members an organisation's policy sets (their
// JSON keys; an empty list when none), the organisation's name for the window, and whether the
// policy keeps the connection always on (disconnect refused).
struct Managed {
    std::vector<std::string> Fields;  // "managed"
    std::string By;                   // "managedBy"
    bool AlwaysOn = false;            // "alwaysOn"

    bool operator==(const Managed&) const = default;
};

// The result of getConfig: the settings in force (the secret masked) and what manages them.
struct ConfigView {
    Config Settings;
    ::brivel::ipc::Managed Managed;
};

struct Peer {
    std::string IP;
    std::string Hostname;
    int64_t LatencyMs = 0;
    int64_t LossPct = 0;
    std::string Tunnel;
    uint64_t RxBytes = 0;
    uint64_t TxBytes = 0;
    bool Direct = false;
    std::string NatType;
    bool IsSelf = false;  // omitted when false

    bool operator==(const Peer&) const = default;
};

using PeerList = std::vector<Peer>;

struct CoreInfo {
    bool Running = false;
    int64_t PID = 0;
    std::string Version;
    int64_t Restarts = 0;
};

struct Net {
    std::string VIP;
    std::string Tunnel;
    // Shared, never changed once published: the poller replaces the whole list.
    std::shared_ptr<const PeerList> Peers;
};

struct Status {
    std::string SvcVersion;
    std::string State;
    std::string Since;
    ::brivel::ipc::CoreInfo Core;
    ::brivel::ipc::Net Net;
    std::string LastError;
    int64_t DataAgeSec = 0;
    // Changes whenever the organisation's policy does (0, and not sent, while there never was
    // one): a window asks getConfig again when it changes.
    int64_t PolicyStamp = 0;
};

struct LogsParams {
    int64_t Lines = 0;
};

struct LogsResult {
    std::optional<std::vector<std::string>> Lines;  // null when the log could not be read
};

struct PingResult {
    std::string Version;
};

}  // namespace brivel::ipc
