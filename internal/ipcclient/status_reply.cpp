// The status reply decoded in one pass: at 20,000 peers the reply is megabytes, and a document
// tree of it (let alone three, as the general path builds) costs many times the text.
#include "ipcclient/status_reply.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "common/json_scan.h"
#include "ipc/contract.h"
#include "ipc/fields.h"

namespace brivel::ipcclient {
namespace {

// Both limits are powers of two, which a double holds exactly. The largest int64_t, 2^63 - 1, has
// no exact double and would round up to 2^63, so the range checks refuse with >= against these
// instead of > against the integer maximum.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Reads the members of the result into the record. Syntax errors end the walk (the reply is not
// JSON); a value of the wrong type is skipped and only remembered, because the reply may still
// turn out to be a refusal, whose result nobody reads.
class StatusReader {
public:
    // The reader advances the caller's scanner and keeps no position of its own, so the caller
    // carries on right after the result. The scanner must outlive the reader.
    explicit StatusReader(JsonScanner& in) : in_(in) {}

    // Each returns a syntax error, empty when the text goes on being JSON.
    std::string status(ipc::Status& out);
    // Has a meaning only once status() has returned empty; after a syntax error the walk stopped
    // part way. Empty here means that no value read had the wrong type.
    const std::string& typeError() const { return typeError_; }

private:
    std::string core(ipc::CoreInfo& out);
    std::string net(ipc::Net& out);
    std::string peers(std::shared_ptr<const ipc::PeerList>& out);
    std::string peer(ipc::Peer& out);

    // The four value readers share one contract: null leaves out as it was, a wrong type leaves it
    // too and is remembered, and only a syntax error is returned. The key serves the error text
    // alone; depth is the nesting handed on to skipValue.
    std::string str(std::string_view key, int depth, std::string& out);
    std::string boolean(std::string_view key, int depth, bool& out);
    std::string i64(std::string_view key, int depth, int64_t& out);
    std::string u64(std::string_view key, int depth, uint64_t& out);
    // The number at the scanner as a generic value would hold it; a syntax error for one beyond a
    // double's range.
    std::string number(double& out, int depth);
    // A value of the wrong type: skipped, the first such one remembered.
    std::string mismatch(size_t at, int depth, std::string_view what);
    std::string fieldMismatch(size_t at, int depth, std::string_view key, std::string_view wanted) {
        return mismatch(at, depth, "field " + std::string(key) + " of type " + std::string(wanted));
    }
    // Object or null at the scanner; false with the value skipped when it is something else.
    bool objectStart(int depth, std::string_view type, std::string& error, bool& isNull);

    JsonScanner& in_;
    std::string typeError_;
    // Scratch space for str(), so that a string cut short by a syntax error does not reach the
    // record.
    std::string text_;
};

// The scanner must still stand at the start of the value, because the whole value is skipped from
// there. The position is passed in as well, since the kind is looked up after the scanner has
// moved on.
std::string StatusReader::mismatch(size_t at, int depth, std::string_view what) {
    if (auto e = in_.skipValue(depth); !e.empty()) return e;
    if (typeError_.empty())
        typeError_ = std::string("json: cannot unmarshal ") + in_.kindAt(at) + " into " + std::string(what);
    return {};
}

// On true the opening brace is consumed and the caller must go on with members(). On false there
// are three cases: null (isNull set), a wrong type already skipped (error empty), or a syntax
// error (error set).
bool StatusReader::objectStart(int depth, std::string_view type, std::string& error, bool& isNull) {
    const size_t at = in_.pos();
    isNull = in_.literal("null");
    if (isNull) return false;
    if (in_.consume('{')) return true;
    error = mismatch(at, depth, "value of type " + std::string(type));
    return false;
}

std::string StatusReader::str(std::string_view key, int depth, std::string& out) {
    const size_t at = in_.pos();
    if (in_.literal("null")) return {};
    if (in_.peek() != '"') return fieldMismatch(at, depth, key, "string");
    if (auto e = in_.string(text_); !e.empty()) return e;
    // Swapping hands the text over without copying its characters.
    out.swap(text_);
    return {};
}

// Only the bare literals count: a 1 or a quoted "true" is a value of the wrong type.
std::string StatusReader::boolean(std::string_view key, int depth, bool& out) {
    const size_t at = in_.pos();
    if (in_.literal("null")) return {};
    if (in_.literal("true")) {
        out = true;
        return {};
    }
    if (in_.literal("false")) {
        out = false;
        return {};
    }
    return fieldMismatch(at, depth, key, "bool");
}

std::string StatusReader::number(double& out, int depth) {
    const size_t at = in_.pos();
    // skipValue checks the number's syntax and finds its end, so strtod sees exactly one
    // well-formed number. The copy that follows is needed because strtod wants terminated text and
    // the scanner's view has none.
    if (auto e = in_.skipValue(depth); !e.empty()) return e;
    const std::string literal(in_.text().substr(at, in_.pos() - at));
    out = std::strtod(literal.c_str(), nullptr);
    // 1e400 becomes infinity and ends the walk as a syntax error, so the whole reply is rejected
    // and not just this field.
    if (!std::isfinite(out)) return "number overflow parsing '" + literal + "'";
    return {};
}

// Traced through: 1e3 gives 1000; 12.5 truncates to 12, differs, and is remembered as a type
// error; 9007199254740993 (2^53 + 1) arrives as 9007199254740992.
std::string StatusReader::i64(std::string_view key, int depth, int64_t& out) {
    const size_t at = in_.pos();
    if (in_.literal("null")) return {};
    const char c = in_.peek();
    if (c != '-' && (c < '0' || c > '9')) return fieldMismatch(at, depth, key, "int");
    double d = 0;
    if (auto e = number(d, depth); !e.empty()) return e;
    // Integral values below 2^63 are integers again; anything else is a fraction or too large.
    if (std::trunc(d) != d || d < -kTwo63 || d >= kTwo63) {
        // number() has already moved past the literal, so mismatch() cannot be used here: it would
        // skip the value after it. The text is recorded directly, still keeping only the first.
        if (typeError_.empty())
            typeError_ = "json: cannot unmarshal number into field " + std::string(key) + " of type int";
        return {};
    }
    // The range check above has to come first: converting a double outside int64_t's range is
    // undefined behaviour.
    out = static_cast<int64_t>(d);
    return {};
}

// A minus sign is let through to the numeric check: -1 is then refused as below zero, while -0
// passes, as it does not compare less than 0, and gives 0.
std::string StatusReader::u64(std::string_view key, int depth, uint64_t& out) {
    const size_t at = in_.pos();
    if (in_.literal("null")) return {};
    const char c = in_.peek();
    if (c != '-' && (c < '0' || c > '9')) return fieldMismatch(at, depth, key, "uint64");
    double d = 0;
    if (auto e = number(d, depth); !e.empty()) return e;
    if (std::trunc(d) != d || d < 0 || d >= kTwo64) {
        if (typeError_.empty())
            typeError_ = "json: cannot unmarshal number into field " + std::string(key) + " of type uint64";
        return {};
    }
    out = static_cast<uint64_t>(d);
    return {};
}

// Expects the row's opening brace to be consumed already, which peers() does through objectStart.
std::string StatusReader::peer(ipc::Peer& out) {
    using ipc::Peer;
    // The names' order is the numbering that members() reports and that the FieldIndex constants
    // below use, so the switch follows the record's field list without numbers written by hand.
    static constexpr auto kKeys = ipc::FieldNames<Peer>();
    constexpr int kIp = ipc::FieldIndex<Peer, &Peer::IP>(), kHost = ipc::FieldIndex<Peer, &Peer::Hostname>(),
                  kLatency = ipc::FieldIndex<Peer, &Peer::LatencyMs>(), kLoss = ipc::FieldIndex<Peer, &Peer::LossPct>(),
                  kTunnel = ipc::FieldIndex<Peer, &Peer::Tunnel>(), kRx = ipc::FieldIndex<Peer, &Peer::RxBytes>(),
                  kTx = ipc::FieldIndex<Peer, &Peer::TxBytes>(), kDirect = ipc::FieldIndex<Peer, &Peer::Direct>(),
                  kNat = ipc::FieldIndex<Peer, &Peer::NatType>(), kSelf = ipc::FieldIndex<Peer, &Peer::IsSelf>();
    constexpr int kDepth = 5;  // reply, status, net, peers, the row
    // The callback must consume exactly one value on every path that returns empty, or the scanner
    // would be out of step for the next member.
    return in_.members(kKeys, [&](int field, bool apply) -> std::string {
        // Unknown, or a name in other letter case after the exact one: not read, as the tree decoder
        // never looks at it.
        if (field < 0 || !apply) return in_.skipValue(kDepth);
        const std::string_view key = kKeys[static_cast<size_t>(field)];
        switch (field) {
            case kIp: return str(key, kDepth, out.IP);
            case kHost: return str(key, kDepth, out.Hostname);
            case kLatency: return i64(key, kDepth, out.LatencyMs);
            case kLoss: return i64(key, kDepth, out.LossPct);
            case kTunnel: return str(key, kDepth, out.Tunnel);
            case kRx: return u64(key, kDepth, out.RxBytes);
            case kTx: return u64(key, kDepth, out.TxBytes);
            case kDirect: return boolean(key, kDepth, out.Direct);
            case kNat: return str(key, kDepth, out.NatType);
            case kSelf: return boolean(key, kDepth, out.IsSelf);
        }
        return in_.skipValue(kDepth);
    });
}

// Rows go into a new list that is handed over only after the closing bracket. A syntax error
// therefore leaves out untouched, and a second list replaces the first instead of adding to it.
std::string StatusReader::peers(std::shared_ptr<const ipc::PeerList>& out) {
    constexpr int kDepth = 3;  // reply, status, net
    const size_t at = in_.pos();
    if (in_.literal("null")) return {};
    constexpr std::string_view kKey = ipc::FieldName<ipc::Net, &ipc::Net::Peers>();
    if (!in_.consume('[')) return fieldMismatch(at, kDepth, kKey, "[]ipc.Peer");
    auto list = std::make_shared<ipc::PeerList>();
    in_.ws();
    // The empty array is settled before the loop, because each turn of the loop expects an
    // element. After a comma the loop goes round again, so a closing bracket there is not taken as
    // the end.
    if (!in_.consume(']')) {
        for (;;) {
            in_.ws();
            // A new record for each row, so fields missing from one row cannot keep the values of
            // the row before.
            ipc::Peer p;
            std::string error;
            bool isNull = false;
            if (objectStart(kDepth + 1, ipc::Fields<ipc::Peer>::kType, error, isNull)) {
                if (auto e = peer(p); !e.empty()) return e;
            } else if (!error.empty()) {
                return error;
            }
            // A null row or one of the wrong type is added too, with the record's defaults, so the
            // list keeps the array's length and order.
            list->push_back(std::move(p));
            in_.ws();
            if (in_.consume(',')) continue;
            if (in_.consume(']')) break;
            return in_.syntaxError("after array element");
        }
    }
    out = std::move(list);
    return {};
}

std::string StatusReader::core(ipc::CoreInfo& out) {
    using ipc::CoreInfo;
    static constexpr auto kKeys = ipc::FieldNames<CoreInfo>();
    constexpr int kRunning = ipc::FieldIndex<CoreInfo, &CoreInfo::Running>(),
                  kPid = ipc::FieldIndex<CoreInfo, &CoreInfo::PID>(),
                  kVersion = ipc::FieldIndex<CoreInfo, &CoreInfo::Version>(),
                  kRestarts = ipc::FieldIndex<CoreInfo, &CoreInfo::Restarts>();
    // Reply, status and this object: the level its members' values are read at.
    constexpr int kDepth = 3;
    return in_.members(kKeys, [&](int field, bool apply) -> std::string {
        // Unknown, or a name in other letter case after the exact one: not read, as the tree decoder
        // never looks at it.
        if (field < 0 || !apply) return in_.skipValue(kDepth);
        const std::string_view key = kKeys[static_cast<size_t>(field)];
        switch (field) {
            case kRunning: return boolean(key, kDepth, out.Running);
            case kPid: return i64(key, kDepth, out.PID);
            case kVersion: return str(key, kDepth, out.Version);
            case kRestarts: return i64(key, kDepth, out.Restarts);
        }
        return in_.skipValue(kDepth);
    });
}

std::string StatusReader::net(ipc::Net& out) {
    using ipc::Net;
    static constexpr auto kKeys = ipc::FieldNames<Net>();
    constexpr int kVip = ipc::FieldIndex<Net, &Net::VIP>(), kTunnel = ipc::FieldIndex<Net, &Net::Tunnel>(),
                  kPeers = ipc::FieldIndex<Net, &Net::Peers>();
    constexpr int kDepth = 3;
    return in_.members(kKeys, [&](int field, bool apply) -> std::string {
        if (field < 0 || !apply) return in_.skipValue(kDepth);
        const std::string_view key = kKeys[static_cast<size_t>(field)];
        switch (field) {
            case kVip: return str(key, kDepth, out.VIP);
            case kTunnel: return str(key, kDepth, out.Tunnel);
            // No key or depth is passed: peers() has this field's name and the same depth of 3
            // built in, so the two depths must change together.
            case kPeers: return peers(out.Peers);
        }
        return in_.skipValue(kDepth);
    });
}

std::string StatusReader::status(ipc::Status& out) {
    using ipc::Status;
    static constexpr auto kKeys = ipc::FieldNames<Status>();
    constexpr int kSvcVersion = ipc::FieldIndex<Status, &Status::SvcVersion>(),
                  kState = ipc::FieldIndex<Status, &Status::State>(),
                  kSince = ipc::FieldIndex<Status, &Status::Since>(), kCore = ipc::FieldIndex<Status, &Status::Core>(),
                  kNet = ipc::FieldIndex<Status, &Status::Net>(),
                  kLastError = ipc::FieldIndex<Status, &Status::LastError>(),
                  kDataAge = ipc::FieldIndex<Status, &Status::DataAgeSec>(),
                  kPolicyStamp = ipc::FieldIndex<Status, &Status::PolicyStamp>();
    constexpr int kDepth = 2;  // reply, status
    std::string error;
    bool isNull = false;
    // The status value itself sits one level deep, its members two. For null or a wrong type error
    // is empty, so the walk of the reply continues and the record keeps its defaults.
    if (!objectStart(1, ipc::Fields<ipc::Status>::kType, error, isNull)) return error;
    return in_.members(kKeys, [&](int field, bool apply) -> std::string {
        // Unknown, or a name in other letter case after the exact one: not read, as the tree decoder
        // never looks at it.
        if (field < 0 || !apply) return in_.skipValue(kDepth);
        const std::string_view key = kKeys[static_cast<size_t>(field)];
        switch (field) {
            case kSvcVersion: return str(key, kDepth, out.SvcVersion);
            case kState: return str(key, kDepth, out.State);
            case kSince: return str(key, kDepth, out.Since);
            case kLastError: return str(key, kDepth, out.LastError);
            case kDataAge: return i64(key, kDepth, out.DataAgeSec);
            case kPolicyStamp: return i64(key, kDepth, out.PolicyStamp);
            case kCore:
            case kNet: {
                std::string e;
                bool null = false;
                const std::string_view type =
                    field == kCore ? ipc::Fields<ipc::CoreInfo>::kType : ipc::Fields<ipc::Net>::kType;
                // e is empty for null and for a wrong type, so returning it moves on to the next
                // member with this part of the record unchanged.
                if (!objectStart(kDepth, type, e, null)) return e;
                return field == kCore ? core(out.Core) : net(out.Net);
            }
        }
        return in_.skipValue(kDepth);
    });
}

}  // namespace

// The whole line is walked before anything is decided, as the members may come in any order. Then
// the checks rank: broken JSON first, the service's refusal second, a result of the wrong type
// last.
Result<ipc::Status> DecodeStatusReply(std::string_view line) {
    const Error invalid("响应不是合法 JSON");
    JsonScanner in(line);
    in.ws();
    // Starts as false, so a reply that is null or does not carry the flag counts as a refusal.
    bool ok = false;
    int64_t id = 0;
    std::string code, message, text;
    ipc::Status status;
    std::string resultError;
    if (!in.literal("null")) {
        if (!in.consume('{')) return Fail(invalid);
        using ipc::Response;
        static constexpr auto kKeys = ipc::FieldNames<Response>();
        constexpr int kId = ipc::FieldIndex<Response, &Response::ID>(),
                      kOk = ipc::FieldIndex<Response, &Response::OK>(),
                      kResult = ipc::FieldIndex<Response, &Response::Result>(),
                      kError = ipc::FieldIndex<Response, &Response::Error>();
        const std::string walked = in.members(kKeys, [&](int field, bool apply) -> std::string {
            if (field < 0) return in.skipValue(1);
            // Comes before the null check below because the reader deals with a null result
            // itself.
            if (field == kResult) {
                // Each result is read into its own record, so a repeated one cannot mix its fields
                // with those of an earlier one. It is parsed in full even when it is not applied,
                // since its syntax still counts.
                ipc::Status fresh;
                StatusReader reader(in);
                if (auto e = reader.status(fresh); !e.empty()) return e;
                // Record and type error are replaced together; otherwise an error from an earlier
                // result could be reported against a later one that decodes.
                if (apply) status = std::move(fresh), resultError = reader.typeError();
                return {};
            }
            if (in.literal("null")) return {};
            const char c = in.peek();
            if (field == kId) {
                // The words returned here and below never reach the user: any non-empty text stops
                // the walk and becomes the one invalid-JSON error. Unlike in the result, a wrong
                // type in these outer fields is not put off.
                if (c != '-' && (c < '0' || c > '9')) return "id";
                int64_t v = 0;
                if (auto e = in.integer(v); !e.empty()) return e;
                if (apply) id = v;
                return {};
            }
            if (field == kOk) {
                // The literal is consumed whether or not it applies; the comma expression stores
                // the flag and yields the empty text that means go on.
                if (in.literal("true")) return apply ? (ok = true, std::string()) : std::string();
                if (in.literal("false")) return apply ? (ok = false, std::string()) : std::string();
                return "ok";
            }
            if (c != '"') return "text";
            if (auto e = in.string(text); !e.empty()) return e;
            // By this point id, ok and result are dealt with, so whatever is not the error code is
            // taken as the message. A field added to Response would need a branch of its own
            // above.
            if (apply) (field == kError ? code : message).swap(text);
            return {};
        });
        if (!walked.empty()) return Fail(invalid);
    }
    (void)id;  // one request per connection: the id says nothing
    in.ws();
    // Only white space may follow the reply: a second value on the line makes all of it invalid.
    if (!in.atEnd()) return Fail(invalid);
    if (!ok) {
        // The permission code gets a fixed text and the service's message is dropped; other
        // refusals show the message, or the bare code when that is empty.
        if (code == ipc::kErrPermission) return Fail("需要管理员权限");
        return Fail(message.empty() ? code : message);
    }
    // Looked at only once the reply is known to be a success, so a refusal with an odd result
    // still reports the refusal.
    if (!resultError.empty()) return Fail(resultError);
    return status;
}

}  // namespace brivel::ipcclient
