// Encoding (compact, declaration order, omission rules) and strict decoding of the IPC records.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "ipc/records.h"

namespace brivel::ipc {

std::string Encode(const Request& r);
std::string Encode(const Response& r);
std::string Encode(const Config& c);
// getConfig's result: the Config's members, then managed, managedBy and alwaysOn.
std::string Encode(const ConfigView& v);
std::string Encode(const Peer& p);
std::string Encode(const Status& s);
std::string Encode(const LogsParams& p);
std::string Encode(const LogsResult& r);
std::string Encode(const PingResult& r);

// Decoders take a parsed value, so callers that already hold one do not parse twice.
Result<void> Decode(const Json& v, Request& out);
Result<void> Decode(const Json& v, Response& out);
Result<void> Decode(const Json& v, Config& out);
// From a getConfig result: the settings and what manages them (absent members: nothing managed,
// as an earlier service answers).
Result<void> Decode(const Json& v, ConfigView& out);
Result<void> Decode(const Json& v, Peer& out);
Result<void> Decode(const Json& v, CoreInfo& out);
Result<void> Decode(const Json& v, Net& out);
Result<void> Decode(const Json& v, Status& out);
Result<void> Decode(const Json& v, LogsParams& out);
Result<void> Decode(const Json& v, LogsResult& out);
Result<void> Decode(const Json& v, PingResult& out);

// A request line, decoded in one pass (the server's hot path). params keeps the raw text of its
// value ("null" included); absent params stay empty.
Result<void> DecodeRequestLine(std::string_view line, Request& out);

// Parses text and decodes it into out; out is left untouched on failure.
template <class T>
Result<void> DecodeText(std::string_view text, T& out) {
    auto parsed = ParseJson(text);
    if (!parsed) return Fail(parsed.error());
    T tmp = out;
    auto st = Decode(*parsed, tmp);
    if (!st) return st;
    out = std::move(tmp);
    return {};
}

}  // namespace brivel::ipc
