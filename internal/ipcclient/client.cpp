// Pipe client: no pipe is "not running" at once, a busy one gets 3 s to connect, one 8 s deadline for the exchange,
// strict reply handling.
#include "ipcclient/client.h"

#include "ipc/policy_values.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "common/line_splitter.h"
#include "common/mutex.h"
#include "common/path_clean.h"
#include "common/scope_exit.h"
#include "common/strings.h"
#include "ipc/contract.h"
#include "ipcclient/status_reply.h"
#include "platform/fs.h"
#include "platform/identity.h"
#include "platform/locations.h"
#include "platform/system.h"

namespace brivel::ipcclient {
namespace {

const char kNotRunningTag = 0;
const char kTimeoutTag = 0;
const char kCutOffTag = 0;

Error tagged(Error e, const char* tag) {
    e.kind = tag;
    return e;
}

Mutex& checkMutex() {
    static Mutex m;
    return m;
}
ServerCheck& currentCheck() REQUIRES(checkMutex()) {
    static ServerCheck check = DefaultServerCheck;
    return check;
}

// Numbers in the result pass through double precision, as a generic JSON value holds them:
// integers are exact up to 2^53.
void throughDoubles(Json& v) {
    if (v.is_number()) {
        const double d = v.get<double>();
        // A whole number goes back to an integer type, so 5.0 becomes 5, while 9007199254740993
        // (2^53 + 1) comes out as 9007199254740992. NaN fails the first comparison and stays a
        // double.
        if (std::trunc(d) == d && std::fabs(d) < 1e21) {
            // The upper bound is exclusive because 2^63 - 1 has no exact double; casting 2^63
            // itself to int64_t would be undefined. Values from 2^63 up to below 2^64 take the
            // unsigned branch, and 1e20 stays a double.
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                v = static_cast<int64_t>(d);
            } else if (d >= 0 && d < 18446744073709551616.0) {
                v = static_cast<uint64_t>(d);
            } else {
                v = d;
            }
        } else {
            v = d;
        }
    } else if (v.is_array() || v.is_object()) {
        for (auto& e : v) throughDoubles(e);
    }
}

}  // namespace

Error ErrNotRunning() {
    Error e("服务未运行");
    e.kind = &kNotRunningTag;
    return e;
}

bool IsNotRunning(const Error& e) {
    return e.kind == &kNotRunningTag;
}

bool IsTimeout(const Error& e) {
    return e.kind == &kTimeoutTag;
}

bool IsCutOff(const Error& e) {
    return e.kind == &kCutOffTag;
}

std::string PipeName() {
    return platform::PipeName(ipc::kPipeName);
}

Result<std::string> ReadToken() {
    auto content = platform::ReadWholeFile(JoinPath({platform::DataRoot(), ipc::kTokenFileName}));
    if (!content) return Fail(content.error());
    std::string token = TrimSpaceCopy(*content);
    if (token.empty()) return Fail("令牌为空");
    return token;
}

void SetServerCheck(ServerCheck check) {
    MutexLock lock(checkMutex());
    currentCheck() = check ? std::move(check) : ServerCheck(DefaultServerCheck);
}

bool ServerIsTrusted(Result<uint32_t> serverPid, const ServerFacts& facts) {
    if (!serverPid || *serverPid == 0) return false;
    auto servicePid = facts.servicePid();
    if (!servicePid) return false;
    // A running service settles the question by process id alone: with the service at 1200 and the
    // pipe served by 3400 the answer is no, even if 3400 is privileged.
    if (*servicePid) return **servicePid == *serverPid;
    auto privileged = facts.privileged(*serverPid);
    // Reached only when no service process is known; a failed query counts as no.
    return privileged && *privileged;
}

bool DefaultServerCheck(platform::Conn& conn) {
    const ServerFacts facts{[] { return platform::RunningServiceProcessId(ipc::kServiceName); },
                            [](uint32_t pid) { return platform::ProcessIsPrivileged(pid); }};
    return ServerIsTrusted(conn.peerProcessId(), facts);
}

namespace {

// One request on a fresh connection; the first line of the answer, without its line feed.
Result<std::string> exchange(ipc::Method method, const std::optional<std::string>& params, const std::string& token) {
    // A service that is not running has no pipe: that is known at once. The 3 s are for a service
    // whose pipe instances are all busy.
    auto dialed = platform::Dial(PipeName(), std::chrono::seconds(3), platform::DialWait::ForFreeInstance);
    if (!dialed) return Fail(ErrNotRunning());
    std::unique_ptr<platform::Conn> conn = std::move(*dialed);
    ScopeExit closeOnExit([&conn] { conn->close(); });

    if (!token.empty()) {
        ServerCheck check;
        {
            MutexLock lock(checkMutex());
            check = currentCheck();
        }
        // A pipe served by anybody else must never see the token: as if the service were not there.
        if (!check(*conn)) return Fail(ErrNotRunning());
    }
    conn->setDeadline(platform::Clock::now() + std::chrono::seconds(8));

    ipc::Request req;
    req.ID = 1;
    req.Method = ipc::WireName(method);
    req.Token = token;
    if (params) req.Params = *params;
    if (!conn->writeAll(ipc::Encode(req) + "\n")) return Fail(ErrNotRunning());

    // The answer is the first line; the service answers within its own limits, so the reply's
    // length is not bounded here.
    LineSplitter lines(std::numeric_limits<size_t>::max(), 4096);
    std::optional<std::string> line;
    while (!line) {
        auto [buf, room] = lines.space();
        auto n = conn->read(buf, room);
        if (!n) {
            Error e = Wrap("读响应失败", n.error());
            return Fail(platform::IsTimeout(n.error()) ? tagged(std::move(e), &kTimeoutTag) : std::move(e));
        }
        if (*n == 0) return Fail(tagged(Wrap("读响应失败", Error("EOF")), &kCutOffTag));
        lines.commit(*n, [&](std::string_view l) {
            if (!line) line.emplace(l);
        });
    }
    return std::move(*line);
}

}  // namespace

Result<void> DecodeReply(std::string_view line, const ResultSink& out) {
    auto parsed = ParseJson(line);
    ipc::Response resp;
    if (!parsed || !ipc::Decode(*parsed, resp)) return Fail("响应不是合法 JSON");
    if (resp.OK) {
        if (!out) return {};
        Json result;  // absent: null, which leaves the caller's record untouched
        if (resp.Result) {
            auto r = ParseJson(*resp.Result);
            if (r) result = std::move(*r);
        }
        throughDoubles(result);
        auto again = ParseJson(DumpJson(result));
        return out(again ? *again : Json());
    }
    // The one other refusal of that code is the organisation's: the user is told whose rule it is.
    if (resp.Error == ipc::kErrPermission)
        return Fail(resp.Message == ipc::kPolicyRefusal ? std::string(ipc::kPolicyRefusal) : "需要管理员权限");
    return Fail(resp.Message.empty() ? resp.Error : resp.Message);
}

Result<void> Call(ipc::Method method, const std::optional<std::string>& params, const std::string& token,
                  const ResultSink& out) {
    auto line = exchange(method, params, token);
    if (!line) return Fail(line.error());
    return DecodeReply(*line, out);
}

namespace {

template <class T>
Result<T> callFor(ipc::Method method, const std::optional<std::string>& params, const std::string& token) {
    // Starts from the record's default member values, which remain wherever the decoder writes
    // nothing.
    T out;
    if (auto r = CallInto(method, params, token, out); !r) return Fail(r.error());
    return out;
}

}  // namespace

Result<ipc::PingResult> Ping() {
    return callFor<ipc::PingResult>(ipc::Method::Ping, std::nullopt, "");
}

Result<ipc::Status> Status() {
    // Polled every 3 s with the whole peer table: read in one pass, without a document tree.
    auto line = exchange(ipc::Method::Status, std::nullopt, "");
    if (!line) return Fail(line.error());
    return DecodeStatusReply(*line);
}

Result<ipc::Config> GetConfig() {
    return callFor<ipc::Config>(ipc::Method::GetConfig, std::nullopt, "");
}

Result<ipc::ConfigView> GetConfigView() {
    return callFor<ipc::ConfigView>(ipc::Method::GetConfig, std::nullopt, "");
}

Result<void> SetConfig(const ipc::Config& cfg, const std::string& token) {
    return Call(ipc::Method::SetConfig, ipc::Encode(cfg), token);
}

Result<void> Connect(const ipc::Config& cfg, const std::string& token) {
    return Call(ipc::Method::Connect, ipc::Encode(cfg), token);
}

Result<void> Disconnect(const std::string& token) {
    return Call(ipc::Method::Disconnect, std::nullopt, token);
}

Result<ipc::LogsResult> Logs(int lines, const std::string& token) {
    ipc::LogsParams p;
    p.Lines = lines;
    return callFor<ipc::LogsResult>(ipc::Method::Logs, ipc::Encode(p), token);
}

std::pair<std::string, int64_t> SplitHostPort(std::string_view address, int64_t defaultPort) {
    std::string_view s = TrimSpace(address);
    if (const size_t scheme = s.find("://"); scheme != std::string_view::npos) s = s.substr(scheme + 3);
    if (s.empty()) return {"", defaultPort};
    if (s[0] == '[') {
        // Searching for "]:" skips the colons inside the brackets: "[::1]:8080" gives "[::1]" and
        // 8080, while "[::1]" alone falls through to the default port.
        const size_t close = s.rfind("]:");
        if (close != std::string_view::npos) {
            if (auto port = ParseInt64(s.substr(close + 2))) return {std::string(s.substr(0, close + 1)), *port};
        }
    } else {
        const size_t colon = s.rfind(':');
        // Only a single colon that is not the first character separates a port, so a bare
        // "fe80::1" stays whole as the host.
        if (colon != std::string_view::npos && colon > 0 && s.find(':') == colon) {
            if (auto port = ParseInt64(s.substr(colon + 1))) return {std::string(s.substr(0, colon)), *port};
        }
    }
    // A port that does not parse stays in the host: "host:abc" comes back unchanged with
    // defaultPort.
    return {std::string(s), defaultPort};
}

}  // namespace brivel::ipcclient
