// IPC record codec. Member order and omission rules are part of the wire contract.
#include "ipc/codec.h"

#include <array>

#include "common/json_scan.h"
#include "common/strings.h"

namespace brivel::ipc {
namespace {

void writeConfigMembers(JsonWriter& w, const Config& c) {
    w.key("controller").str(c.Controller);
    w.key("port").i64(c.Port);
    w.key("network").str(c.Network);
    w.key("secret").str(c.Secret);
    w.key("vip").str(c.VIP);
    w.key("protocol").str(c.Protocol);
}

void writeConfig(JsonWriter& w, const Config& c) {
    w.beginObject();
    writeConfigMembers(w, c);
    w.endObject();
}

void writePeer(JsonWriter& w, const Peer& p) {
    w.beginObject();
    w.key("ip").str(p.IP);
    w.key("hostname").str(p.Hostname);
    w.key("latencyMs").i64(p.LatencyMs);
    w.key("lossPct").i64(p.LossPct);
    w.key("tunnel").str(p.Tunnel);
    w.key("rxBytes").u64(p.RxBytes);
    w.key("txBytes").u64(p.TxBytes);
    w.key("direct").boolean(p.Direct);
    w.key("natType").str(p.NatType);
    if (p.IsSelf) w.key("isSelf").boolean(true);
    w.endObject();
}

Result<void> finish(const ObjectReader& r) {
    if (!r.ok()) return Fail(r.error());
    return {};
}

}  // namespace

std::string Encode(const Request& r) {
    JsonWriter w;
    w.beginObject();
    w.key("id").i64(r.ID);
    w.key("method").str(r.Method);
    if (!r.Token.empty()) w.key("token").str(r.Token);
    if (!r.Params.empty()) w.key("params").raw(r.Params);
    w.endObject();
    return w.take();
}

std::string Encode(const Response& r) {
    JsonWriter w((r.Result ? r.Result->size() : 0) + r.Message.size() + 64);
    w.beginObject();
    w.key("id").i64(r.ID);
    w.key("ok").boolean(r.OK);
    if (r.Result) w.key("result").raw(*r.Result);
    if (!r.Error.empty()) w.key("error").str(r.Error);
    if (!r.Message.empty()) w.key("message").str(r.Message);
    w.endObject();
    return w.take();
}

std::string Encode(const Config& c) {
    JsonWriter w;
    writeConfig(w, c);
    return w.take();
}

std::string Encode(const ConfigView& v) {
    JsonWriter w;
    w.beginObject();
    writeConfigMembers(w, v.Settings);
    w.key("managed").beginArray();
    for (const std::string& f : v.Managed.Fields) w.str(f);
    w.endArray();
    w.key("managedBy").str(v.Managed.By);
    w.key("alwaysOn").boolean(v.Managed.AlwaysOn);
    w.endObject();
    return w.take();
}

std::string Encode(const Peer& p) {
    JsonWriter w;
    writePeer(w, p);
    return w.take();
}

std::string Encode(const Status& s) {
    JsonWriter w(512 + (s.Net.Peers ? s.Net.Peers->size() * 256 : 0));
    w.beginObject();
    w.key("svcVersion").str(s.SvcVersion);
    w.key("state").str(s.State);
    w.key("since").str(s.Since);
    w.key("core").beginObject();
    w.key("running").boolean(s.Core.Running);
    w.key("pid").i64(s.Core.PID);
    w.key("version").str(s.Core.Version);
    w.key("restarts").i64(s.Core.Restarts);
    w.endObject();
    w.key("net").beginObject();
    w.key("vip").str(s.Net.VIP);
    w.key("tunnel").str(s.Net.Tunnel);
    w.key("peers");
    if (s.Net.Peers) {
        w.beginArray();
        for (const auto& p : *s.Net.Peers) writePeer(w, p);
        w.endArray();
    } else {
        w.null();
    }
    w.endObject();
    w.key("lastError").str(s.LastError);
    w.key("dataAgeSec").i64(s.DataAgeSec);
    if (s.PolicyStamp != 0) w.key("policyStamp").i64(s.PolicyStamp);
    w.endObject();
    return w.take();
}

std::string Encode(const LogsParams& p) {
    JsonWriter w;
    w.beginObject().key("lines").i64(p.Lines).endObject();
    return w.take();
}

std::string Encode(const LogsResult& r) {
    JsonWriter w;
    w.beginObject().key("lines");
    if (r.Lines) {
        w.beginArray();
        for (const auto& l : *r.Lines) w.str(l);
        w.endArray();
    } else {
        w.null();
    }
    w.endObject();
    return w.take();
}

std::string Encode(const PingResult& r) {
    JsonWriter w;
    w.beginObject().key("version").str(r.Version).endObject();
    return w.take();
}

Result<void> Decode(const Json& v, Request& out) {
    ObjectReader r(v, "ipc.Request");
    r.i64("id", out.ID);
    r.str("method", out.Method);
    r.str("token", out.Token);
    if (const Json* p = r.member("params")) out.Params = DumpJson(*p);
    return finish(r);
}

Result<void> DecodeRequestLine(std::string_view line, Request& out) {
    JsonScanner in(line);
    Request r;
    in.ws();
    const size_t start = in.pos();
    auto fail = [](std::string e) -> Result<void> { return Fail(std::move(e)); };
    auto end = [&]() -> Result<void> {
        in.ws();
        if (!in.atEnd()) return fail(in.syntaxError("after top-level value"));
        out = std::move(r);
        return {};
    };
    if (in.literal("null")) return end();
    if (in.peek() != '{') {
        if (auto e = in.skipValue(); !e.empty()) return fail(e);
        return fail(std::string("json: cannot unmarshal ") + in.kindAt(start) + " into value of type ipc.Request");
    }
    in.consume('{');
    enum Field { kId, kMethod, kToken, kParams, kFieldCount };
    static constexpr std::array<std::string_view, kFieldCount> kKeys = {"id", "method", "token", "params"};
    std::string text;
    const std::string walked = in.members(kKeys, [&](int field, bool apply) -> std::string {
        const size_t valueStart = in.pos();
        if (field == kParams) {
            if (auto e = in.skipValue(1); !e.empty()) return e;
            if (apply) r.Params = std::string(line.substr(valueStart, in.pos() - valueStart));
            return {};
        }
        if (field < 0) return in.skipValue(1);
        if (in.literal("null")) return {};  // null leaves the member as it is
        if (field == kId) {
            const char c = in.peek();
            int64_t id = 0;
            if (c != '-' && (c < '0' || c > '9')) {
                if (auto e = in.skipValue(1); !e.empty()) return e;
                return std::string("json: cannot unmarshal ") + in.kindAt(valueStart) + " into field id of type int";
            }
            if (auto e = in.integer(id); !e.empty()) return e;
            if (apply) r.ID = id;
            return {};
        }
        if (in.peek() == '"') {
            if (auto e = in.string(text); !e.empty()) return e;
            if (apply) (field == kMethod ? r.Method : r.Token) = std::move(text);
            return {};
        }
        if (auto e = in.skipValue(1); !e.empty()) return e;
        return std::string("json: cannot unmarshal ") + in.kindAt(valueStart) + " into field " +
               std::string(kKeys[static_cast<size_t>(field)]) + " of type string";
    });
    if (!walked.empty()) return fail(walked);
    return end();
}

Result<void> Decode(const Json& v, Response& out) {
    ObjectReader r(v, "ipc.Response");
    r.i64("id", out.ID);
    r.boolean("ok", out.OK);
    if (const Json* p = r.member("result")) out.Result = DumpJson(*p);
    r.str("error", out.Error);
    r.str("message", out.Message);
    return finish(r);
}

Result<void> Decode(const Json& v, Config& out) {
    ObjectReader r(v, "ipc.Config");
    r.str("controller", out.Controller);
    r.i64("port", out.Port);
    r.str("network", out.Network);
    r.str("secret", out.Secret);
    r.str("vip", out.VIP);
    r.str("protocol", out.Protocol);
    return finish(r);
}

Result<void> Decode(const Json& v, ConfigView& out) {
    if (auto st = Decode(v, out.Settings); !st) return st;
    ObjectReader r(v, "ipc.ConfigView");
    if (const Json* m = r.member("managed"); m && !m->is_null()) {
        if (!m->is_array()) {
            r.fail("managed", *m, "[]string");
        } else {
            std::vector<std::string> fields;
            for (const auto& e : *m) {
                if (!e.is_string()) {
                    r.fail("managed", e, "string");
                    break;
                }
                fields.push_back(e.get<std::string>());
            }
            out.Managed.Fields = std::move(fields);
        }
    }
    r.str("managedBy", out.Managed.By);
    r.boolean("alwaysOn", out.Managed.AlwaysOn);
    return finish(r);
}

Result<void> Decode(const Json& v, Peer& out) {
    ObjectReader r(v, "ipc.Peer");
    r.str("ip", out.IP);
    r.str("hostname", out.Hostname);
    r.i64("latencyMs", out.LatencyMs);
    r.i64("lossPct", out.LossPct);
    r.str("tunnel", out.Tunnel);
    r.u64("rxBytes", out.RxBytes);
    r.u64("txBytes", out.TxBytes);
    r.boolean("direct", out.Direct);
    r.str("natType", out.NatType);
    r.boolean("isSelf", out.IsSelf);
    return finish(r);
}

Result<void> Decode(const Json& v, CoreInfo& out) {
    ObjectReader r(v, "ipc.CoreInfo");
    r.boolean("running", out.Running);
    r.i64("pid", out.PID);
    r.str("version", out.Version);
    r.i64("restarts", out.Restarts);
    return finish(r);
}

Result<void> Decode(const Json& v, Net& out) {
    ObjectReader r(v, "ipc.Net");
    r.str("vip", out.VIP);
    r.str("tunnel", out.Tunnel);
    if (const Json* p = r.member("peers"); p && !p->is_null()) {
        if (!p->is_array()) {
            r.fail("peers", *p, "[]ipc.Peer");
        } else {
            auto list = std::make_shared<PeerList>();
            list->reserve(p->size());
            for (const auto& e : *p) {
                Peer peer;
                if (auto st = Decode(e, peer); !st) return st;
                list->push_back(std::move(peer));
            }
            out.Peers = std::move(list);
        }
    }
    return finish(r);
}

Result<void> Decode(const Json& v, Status& out) {
    ObjectReader r(v, "ipc.Status");
    r.str("svcVersion", out.SvcVersion);
    r.str("state", out.State);
    r.str("since", out.Since);
    if (!r.ok()) return finish(r);
    if (const Json* c = r.member("core")) {
        if (auto st = Decode(*c, out.Core); !st) return st;
    }
    if (const Json* n = r.member("net")) {
        if (auto st = Decode(*n, out.Net); !st) return st;
    }
    r.str("lastError", out.LastError);
    r.i64("dataAgeSec", out.DataAgeSec);
    r.i64("policyStamp", out.PolicyStamp);
    return finish(r);
}

Result<void> Decode(const Json& v, LogsParams& out) {
    ObjectReader r(v, "ipc.LogsParams");
    r.i64("lines", out.Lines);
    return finish(r);
}

Result<void> Decode(const Json& v, LogsResult& out) {
    ObjectReader r(v, "ipc.LogsResult");
    if (const Json* l = r.member("lines"); l && !l->is_null()) {
        if (!l->is_array()) {
            r.fail("lines", *l, "[]string");
        } else {
            std::vector<std::string> lines;
            for (const auto& e : *l) {
                if (e.is_null()) {
                    lines.emplace_back();
                } else if (!e.is_string()) {
                    r.fail("lines", e, "string");
                    break;
                } else {
                    lines.push_back(e.get<std::string>());
                }
            }
            out.Lines = std::move(lines);
        }
    }
    return finish(r);
}

Result<void> Decode(const Json& v, PingResult& out) {
    ObjectReader r(v, "ipc.PingResult");
    r.str("version", out.Version);
    return finish(r);
}

}  // namespace brivel::ipc
