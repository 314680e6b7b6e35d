// IPC record codec. Member order and omission rules are part of the wire contract.
#include "ipc/codec.h"

#include <array>

#include "common/json_scan.h"
#include "common/strings.h"
#include "ipc/fields.h"

namespace brivel::ipc {
namespace {

template <class R>
void writeMembers(JsonWriter& w, const R& record);

template <class R>
void writeObject(JsonWriter& w, const R& record) {
    w.beginObject();
    writeMembers(w, record);
    w.endObject();
}

// Lists and nested records are never left out.
template <class T>
bool isEmpty(const T&) {
    return false;
}
bool isEmpty(const std::string& v) {
    return v.empty();
}
bool isEmpty(int64_t v) {
    return v == 0;
}
bool isEmpty(uint64_t v) {
    return v == 0;
}
bool isEmpty(bool v) {
    return !v;
}
bool isEmpty(const std::optional<std::string>& v) {
    return !v;
}

void writeValue(JsonWriter& w, const std::string& v) {
    w.str(v);
}
void writeValue(JsonWriter& w, int64_t v) {
    w.i64(v);
}
void writeValue(JsonWriter& w, uint64_t v) {
    w.u64(v);
}
void writeValue(JsonWriter& w, bool v) {
    w.boolean(v);
}
void writeValue(JsonWriter& w, const std::vector<std::string>& v) {
    w.beginArray();
    for (const std::string& e : v) w.str(e);
    w.endArray();
}
void writeValue(JsonWriter& w, const std::optional<std::vector<std::string>>& v) {
    if (v) {
        writeValue(w, *v);
    } else {
        w.null();
    }
}
void writeValue(JsonWriter& w, const std::shared_ptr<const PeerList>& v) {
    if (!v) {
        w.null();
        return;
    }
    w.beginArray();
    for (const Peer& p : *v) writeObject(w, p);
    w.endArray();
}
template <class R>
void writeValue(JsonWriter& w, const R& nested) {
    writeObject(w, nested);
}

void writeRaw(JsonWriter& w, const std::string& v) {
    w.raw(v);
}
void writeRaw(JsonWriter& w, const std::optional<std::string>& v) {
    w.raw(*v);
}

template <class R>
void writeMembers(JsonWriter& w, const R& record) {
    ForEachField<R>([&](const auto& field) {
        using F = std::decay_t<decltype(field)>;
        const auto& v = record.*(field.member);
        if constexpr (F::kCarry == Carry::Inline) {
            writeMembers(w, v);
        } else {
            if (field.omit == Omit::WhenEmpty && isEmpty(v)) return;
            w.key(field.name);
            if constexpr (F::kCarry == Carry::Raw) {
                writeRaw(w, v);
            } else {
                writeValue(w, v);
            }
        }
    });
}

template <class R>
std::string encodeRecord(const R& record, size_t expectedBytes = 256) {
    JsonWriter w(expectedBytes);
    writeObject(w, record);
    return w.take();
}

// Lets a decoder list its reads without testing each one. By the time an error is reported here,
// out may already hold some members; DecodeText decodes into a copy for that reason.
Result<void> finish(const ObjectReader& r) {
    if (!r.ok()) return Fail(r.error());
    return {};
}

template <class R>
Result<void> decodeRecord(const Json& v, R& out);

// Each reads one member into its field; an error value ends the record's decoding at once, a
// type error kept in r ends it after the last member.
Result<void> readValue(ObjectReader& r, std::string_view key, std::string& out) {
    r.str(key, out);
    return {};
}
Result<void> readValue(ObjectReader& r, std::string_view key, int64_t& out) {
    r.i64(key, out);
    return {};
}
Result<void> readValue(ObjectReader& r, std::string_view key, uint64_t& out) {
    r.u64(key, out);
    return {};
}
Result<void> readValue(ObjectReader& r, std::string_view key, bool& out) {
    r.boolean(key, out);
    return {};
}
// A list of texts: nothing when the member is absent, null or of the wrong type (kept in r). A null
// element is an empty text where nullIsEmpty says so (a log's lines), else a wrong type too.
std::optional<std::vector<std::string>> readTexts(ObjectReader& r, std::string_view key, bool nullIsEmpty) {
    const Json* m = r.member(key);
    if (!m || m->is_null()) return std::nullopt;
    if (!m->is_array()) {
        r.fail(key, *m, "[]string");
        return std::nullopt;
    }
    std::vector<std::string> list;
    for (const auto& e : *m) {
        if (nullIsEmpty && e.is_null()) {
            list.emplace_back();
        } else if (!e.is_string()) {
            r.fail(key, e, "string");
            return std::nullopt;
        } else {
            list.push_back(e.get<std::string>());
        }
    }
    return list;
}
Result<void> readValue(ObjectReader& r, std::string_view key, std::vector<std::string>& out) {
    if (auto list = readTexts(r, key, false)) out = std::move(*list);
    return {};
}
// Lines of a log, null as a whole when there are none.
Result<void> readValue(ObjectReader& r, std::string_view key, std::optional<std::vector<std::string>>& out) {
    if (auto list = readTexts(r, key, true)) out = std::move(list);
    return {};
}
Result<void> readValue(ObjectReader& r, std::string_view key, std::shared_ptr<const PeerList>& out) {
    const Json* m = r.member(key);
    if (!m || m->is_null()) return {};
    if (!m->is_array()) {
        r.fail(key, *m, "[]ipc.Peer");
        return {};
    }
    auto list = std::make_shared<PeerList>();
    list->reserve(m->size());
    for (const auto& e : *m) {
        Peer peer;
        if (auto st = decodeRecord(e, peer); !st) return st;
        list->push_back(std::move(peer));
    }
    out = std::move(list);
    return {};
}
// A nested object: the first type error before it is the record's error.
template <class R>
Result<void> readValue(ObjectReader& r, std::string_view key, R& out) {
    if (!r.ok()) return finish(r);
    if (const Json* m = r.member(key)) return decodeRecord(*m, out);
    return {};
}

// A raw member keeps the text of whatever value it has, null included.
Result<void> readRaw(ObjectReader& r, std::string_view key, std::string& out) {
    if (const Json* m = r.member(key)) out = DumpJson(*m);
    return {};
}
Result<void> readRaw(ObjectReader& r, std::string_view key, std::optional<std::string>& out) {
    if (const Json* m = r.member(key)) out = DumpJson(*m);
    return {};
}

template <class R>
Result<void> decodeRecord(const Json& v, R& out) {
    ObjectReader r(v, Fields<R>::kType);
    Result<void> ended;
    ForEachField<R>([&](const auto& field) {
        using F = std::decay_t<decltype(field)>;
        if (!ended) return;
        auto& target = out.*(field.member);
        if constexpr (F::kCarry == Carry::Inline) {
            ended = decodeRecord(v, target);  // the same object, under the member's own record name
        } else if constexpr (F::kCarry == Carry::Raw) {
            ended = readRaw(r, field.name, target);
        } else {
            ended = readValue(r, field.name, target);
        }
    });
    if (!ended) return ended;
    return finish(r);
}

}  // namespace

std::string Encode(const Request& r) {
    return encodeRecord(r);
}

std::string Encode(const Response& r) {
    return encodeRecord(r, (r.Result ? r.Result->size() : 0) + r.Message.size() + 64);
}

std::string Encode(const Config& c) {
    return encodeRecord(c);
}

std::string Encode(const ConfigView& v) {
    return encodeRecord(v);
}

std::string Encode(const Peer& p) {
    return encodeRecord(p);
}

std::string Encode(const Status& s) {
    return encodeRecord(s, 512 + (s.Net.Peers ? s.Net.Peers->size() * 256 : 0));
}

std::string Encode(const LogsParams& p) {
    return encodeRecord(p);
}

std::string Encode(const LogsResult& r) {
    return encodeRecord(r);
}

std::string Encode(const PingResult& r) {
    return encodeRecord(r);
}

Result<void> Decode(const Json& v, Request& out) {
    return decodeRecord(v, out);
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
    static constexpr auto kKeys = FieldNames<Request>();
    constexpr int kId = FieldIndex<Request, &Request::ID>();
    constexpr int kMethod = FieldIndex<Request, &Request::Method>();
    constexpr int kParams = FieldIndex<Request, &Request::Params>();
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
    return decodeRecord(v, out);
}

Result<void> Decode(const Json& v, Config& out) {
    return decodeRecord(v, out);
}

Result<void> Decode(const Json& v, ConfigView& out) {
    return decodeRecord(v, out);
}

Result<void> Decode(const Json& v, Peer& out) {
    return decodeRecord(v, out);
}

Result<void> Decode(const Json& v, CoreInfo& out) {
    return decodeRecord(v, out);
}

Result<void> Decode(const Json& v, Net& out) {
    return decodeRecord(v, out);
}

Result<void> Decode(const Json& v, Status& out) {
    return decodeRecord(v, out);
}

Result<void> Decode(const Json& v, LogsParams& out) {
    return decodeRecord(v, out);
}

Result<void> Decode(const Json& v, LogsResult& out) {
    return decodeRecord(v, out);
}

Result<void> Decode(const Json& v, PingResult& out) {
    return decodeRecord(v, out);
}

}  // namespace brivel::ipc
