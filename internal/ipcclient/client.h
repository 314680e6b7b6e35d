// The client's only way to the service: one request per connection over the pipe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "common/json.h"
#include "ipc/codec.h"
#include "ipc/contract.h"
#include "platform/pipe.h"

namespace brivel::ipcclient {

// "服务未运行": the pipe could not be opened or written. Recognised by IsNotRunning, not by text.
Error ErrNotRunning();
bool IsNotRunning(const Error& e);
// The request went out but no answer came in time ("读响应失败: i/o timeout"): it may still take
// effect once the service gets to it.
bool IsTimeout(const Error& e);
// The service closed the connection before it answered ("读响应失败: EOF").
bool IsCutOff(const Error& e);

// The token from %ProgramData%\Brivel\ipc.token, trimmed; "令牌为空" when nothing is left.
Result<std::string> ReadToken();

// The decoder for the result: gets the result re-encoded as JSON text.
using ResultSink = std::function<Result<void>(const Json& result)>;

// The service's methods. A call that needs the token takes it; the token goes only to the service
// itself (see ServerIsTrusted). A reply without a result gives the record's defaults.
Result<ipc::PingResult> Ping();
Result<ipc::Status> Status();
Result<ipc::Config> GetConfig();  // the secret masked
// The same with what an organisation's policy manages (nothing from a service that predates it).
Result<ipc::ConfigView> GetConfigView();
Result<void> SetConfig(const ipc::Config& cfg, const std::string& token);
Result<void> Connect(const ipc::Config& cfg, const std::string& token);
Result<void> Disconnect(const std::string& token);
Result<ipc::LogsResult> Logs(int lines, const std::string& token);

// What the calls above are made of: one request with optional params (encoded JSON) and a token
// (omitted when empty); the result goes to out when given.
Result<void> Call(ipc::Method method, const std::optional<std::string>& params, const std::string& token,
                  const ResultSink& out = {});

// What Call makes of the reply line: "响应不是合法 JSON", the service's refusal, or the result,
// handed to out through a document tree (numbers through double precision).
Result<void> DecodeReply(std::string_view line, const ResultSink& out);

// Decodes the result into a record; a reply without a result leaves it as it was.
template <class T>
Result<void> CallInto(ipc::Method method, const std::optional<std::string>& params, const std::string& token, T& out) {
    return Call(method, params, token, [&out](const Json& v) { return ipc::Decode(v, out); });
}

// Splits "host[:port]" (any scheme discarded, [v6] kept in brackets); defaultPort when none parses.
std::pair<std::string, int64_t> SplitHostPort(std::string_view address, int64_t defaultPort);

// Who may receive the token. When the service is registered and running, the pipe's server must be
// the very process the service manager runs it as; otherwise (a console run for debugging) the
// server must run as LocalSystem or as an elevated administrator. Anything else, or a question the
// system does not answer, is untrusted. The two questions are given as functions so the decision
// can be tested on its own.
struct ServerFacts {
    std::function<Result<std::optional<uint32_t>>()> servicePid;  // nothing: not registered or not running
    std::function<Result<bool>(uint32_t pid)> privileged;
};
bool ServerIsTrusted(Result<uint32_t> serverPid, const ServerFacts& facts);

// The check Call makes before it sends a token; replaceable for tests.
using ServerCheck = std::function<bool(platform::Conn& conn)>;
void SetServerCheck(ServerCheck check);
bool DefaultServerCheck(platform::Conn& conn);

// The pipe Call uses (the service's, or BRIVEL_PIPE_NAME).
std::string PipeName();

}  // namespace brivel::ipcclient
