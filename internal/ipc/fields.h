// Each record's JSON members, each name written once: the encoder, the tree decoder and the one-pass
// readers (request line, status reply) all walk these tables, so no two lists can drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "ipc/records.h"

namespace brivel::ipc {

// When a member is left out of the JSON: never, or when it holds its zero value (empty text,
// false, 0, an absent optional).
enum class Omit { Never, WhenEmpty };

// How a member is carried. Value: by its type (text, number, boolean, list, nested object). Raw:
// a text that already holds encoded JSON, written and kept as it is. Inline: a record whose own
// members are written into this object, not under a name of their own.
enum class Carry { Value, Raw, Inline };

// The carrying is part of the type, so the codec picks its code for a member at compile time.
template <class R, class M, Carry C>
struct Field {
    using Record = R;
    using Type = M;
    static constexpr Carry kCarry = C;
    std::string_view name;  // empty for an Inline member
    M R::*member;
    Omit omit = Omit::Never;
};

template <class R, class M>
constexpr Field<R, M, Carry::Value> Member(std::string_view name, M R::*member, Omit omit = Omit::Never) {
    return {name, member, omit};
}
template <class R, class M>
constexpr Field<R, M, Carry::Raw> RawMember(std::string_view name, M R::*member) {
    return {name, member, Omit::WhenEmpty};
}
template <class R, class M>
constexpr Field<R, M, Carry::Inline> InlineMember(M R::*member) {
    return {{}, member, Omit::Never};
}

// The table of a record: kType names it in decoding errors, kList holds its members in wire order.
template <class R>
struct Fields;

template <>
struct Fields<Request> {
    static constexpr std::string_view kType = "ipc.Request";
    static constexpr auto kList =
        std::make_tuple(Member("id", &Request::ID), Member("method", &Request::Method),
                        Member("token", &Request::Token, Omit::WhenEmpty), RawMember("params", &Request::Params));
};

template <>
struct Fields<Response> {
    static constexpr std::string_view kType = "ipc.Response";
    static constexpr auto kList = std::make_tuple(
        Member("id", &Response::ID), Member("ok", &Response::OK), RawMember("result", &Response::Result),
        Member("error", &Response::Error, Omit::WhenEmpty), Member("message", &Response::Message, Omit::WhenEmpty));
};

template <>
struct Fields<Config> {
    static constexpr std::string_view kType = "ipc.Config";
    static constexpr auto kList = std::make_tuple(
        Member("controller", &Config::Controller), Member("port", &Config::Port), Member("network", &Config::Network),
        Member("secret", &Config::Secret), Member("vip", &Config::VIP), Member("protocol", &Config::Protocol));
};

// Read from getConfig's object itself (Inline below), so its errors name that record.
template <>
struct Fields<Managed> {
    static constexpr std::string_view kType = "ipc.ConfigView";
    static constexpr auto kList = std::make_tuple(
        Member("managed", &Managed::Fields), Member("managedBy", &Managed::By), Member("alwaysOn", &Managed::AlwaysOn));
};

// getConfig's result: the Config's members, then what manages them, in one object.
template <>
struct Fields<ConfigView> {
    static constexpr std::string_view kType = "ipc.ConfigView";
    static constexpr auto kList =
        std::make_tuple(InlineMember(&ConfigView::Settings), InlineMember(&ConfigView::Managed));
};

template <>
struct Fields<Peer> {
    static constexpr std::string_view kType = "ipc.Peer";
    static constexpr auto kList = std::make_tuple(
        Member("ip", &Peer::IP), Member("hostname", &Peer::Hostname), Member("latencyMs", &Peer::LatencyMs),
        Member("lossPct", &Peer::LossPct), Member("tunnel", &Peer::Tunnel), Member("rxBytes", &Peer::RxBytes),
        Member("txBytes", &Peer::TxBytes), Member("direct", &Peer::Direct), Member("natType", &Peer::NatType),
        Member("isSelf", &Peer::IsSelf, Omit::WhenEmpty));
};

template <>
struct Fields<CoreInfo> {
    static constexpr std::string_view kType = "ipc.CoreInfo";
    static constexpr auto kList =
        std::make_tuple(Member("running", &CoreInfo::Running), Member("pid", &CoreInfo::PID),
                        Member("version", &CoreInfo::Version), Member("restarts", &CoreInfo::Restarts));
};

template <>
struct Fields<Net> {
    static constexpr std::string_view kType = "ipc.Net";
    static constexpr auto kList =
        std::make_tuple(Member("vip", &Net::VIP), Member("tunnel", &Net::Tunnel), Member("peers", &Net::Peers));
};

template <>
struct Fields<Status> {
    static constexpr std::string_view kType = "ipc.Status";
    static constexpr auto kList = std::make_tuple(
        Member("svcVersion", &Status::SvcVersion), Member("state", &Status::State), Member("since", &Status::Since),
        Member("core", &Status::Core), Member("net", &Status::Net), Member("lastError", &Status::LastError),
        Member("dataAgeSec", &Status::DataAgeSec), Member("policyStamp", &Status::PolicyStamp, Omit::WhenEmpty));
};

template <>
struct Fields<LogsParams> {
    static constexpr std::string_view kType = "ipc.LogsParams";
    static constexpr auto kList = std::make_tuple(Member("lines", &LogsParams::Lines));
};

template <>
struct Fields<LogsResult> {
    static constexpr std::string_view kType = "ipc.LogsResult";
    static constexpr auto kList = std::make_tuple(Member("lines", &LogsResult::Lines));
};

template <>
struct Fields<PingResult> {
    static constexpr std::string_view kType = "ipc.PingResult";
    static constexpr auto kList = std::make_tuple(Member("version", &PingResult::Version));
};

// Calls fn(field) for each member of R's table, in wire order.
template <class R, class Fn>
constexpr void ForEachField(Fn&& fn) {
    std::apply([&](const auto&... field) { (fn(field), ...); }, Fields<R>::kList);
}

template <class R>
inline constexpr size_t kFieldCount = std::tuple_size_v<std::remove_cv_t<decltype(Fields<R>::kList)>>;

// The member names of R in wire order, for the one-pass readers' key matching.
template <class R>
constexpr std::array<std::string_view, kFieldCount<R>> FieldNames() {
    std::array<std::string_view, kFieldCount<R>> names{};
    size_t i = 0;
    ForEachField<R>([&](const auto& field) { names[i++] = field.name; });
    return names;
}

// The position of a member in R's table, for a one-pass reader's switch; -1 when it has none.
template <class R, auto MemberPtr>
constexpr int FieldIndex() {
    int found = -1, i = 0;
    ForEachField<R>([&](const auto& field) {
        if constexpr (std::is_same_v<decltype(field.member), decltype(MemberPtr)>) {
            if (field.member == MemberPtr) found = i;
        }
        ++i;
    });
    return found;
}

// The name of a member of R.
template <class R, auto MemberPtr>
constexpr std::string_view FieldName() {
    constexpr int index = FieldIndex<R, MemberPtr>();
    static_assert(index >= 0, "not a member of the record's table");
    return FieldNames<R>()[static_cast<size_t>(index)];
}

}  // namespace brivel::ipc
