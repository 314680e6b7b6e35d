// Every member of every record, one at a time, through the encoder and back through each decoder.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

#include "common/json.h"
#include "ipc/codec.h"
#include "ipc/fields.h"
#include "ipcclient/status_reply.h"

namespace brivel::ipc {
namespace {

// A value no default has, different for each member (seed), so two members that swap their
// names or their fields in one direction cannot round-trip by chance.
template <class R>
void fillAll(R& record, int seed);

template <class M, Carry C>
void fill(M& v, int seed) {
    if constexpr (std::is_same_v<M, std::string>) {
        v = C == Carry::Raw ? "[" + std::to_string(seed) + "]" : "text " + std::to_string(seed);
    } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        v = R"({"n":)" + std::to_string(seed) + "}";
    } else if constexpr (std::is_same_v<M, bool>) {
        v = true;
    } else if constexpr (std::is_same_v<M, int64_t>) {
        v = 1000 + seed;
    } else if constexpr (std::is_same_v<M, uint64_t>) {
        v = (uint64_t{1} << 40) + static_cast<uint64_t>(seed);
    } else if constexpr (std::is_same_v<M, std::vector<std::string>> ||
                         std::is_same_v<M, std::optional<std::vector<std::string>>>) {
        v = std::vector<std::string>{"line " + std::to_string(seed), ""};
    } else if constexpr (std::is_same_v<M, std::shared_ptr<const PeerList>>) {
        auto list = std::make_shared<PeerList>(2);
        fillAll((*list)[0], seed);
        (*list)[1].NatType = "second";
        v = std::move(list);
    } else {
        fillAll(v, seed);
    }
}

template <class R>
void fillAll(R& record, int seed) {
    ForEachField<R>([&](const auto& field) {
        using F = std::decay_t<decltype(field)>;
        fill<typename F::Type, F::kCarry>(record.*(field.member), ++seed);
    });
}

// Records that exist on the wire on their own, each with one member set, then each with all.
template <class R>
std::vector<R> samples() {
    std::vector<R> out;
    int seed = 0;
    ForEachField<R>([&](const auto& field) {
        using F = std::decay_t<decltype(field)>;
        R one{};
        fill<typename F::Type, F::kCarry>(one.*(field.member), seed += 10);
        out.push_back(std::move(one));
    });
    R all{};
    fillAll(all, 100);
    out.push_back(std::move(all));
    return out;
}

// The names the table gives, flattened through inline members, against the encoded object's keys.
template <class R>
void collectNames(std::vector<std::string>& names) {
    ForEachField<R>([&](const auto& field) {
        using F = std::decay_t<decltype(field)>;
        if constexpr (F::kCarry == Carry::Inline) {
            collectNames<typename F::Type>(names);
        } else {
            names.emplace_back(field.name);
        }
    });
}

template <class R>
void roundTrips(const char* what) {
    const std::vector<R> all = samples<R>();
    for (const R& sample : all) {
        const std::string wire = Encode(sample);
        SCOPED_TRACE(std::string(what) + " " + wire);
        R back{};
        ASSERT_TRUE(DecodeText(wire, back));
        EXPECT_EQ(Encode(back), wire) << "the tree decoder reads a member under another name than it is written";

        // Each key written is a name of the table; every member set in the last sample is written.
        auto parsed = ParseJson(wire);
        ASSERT_TRUE(parsed && parsed->is_object());
        std::vector<std::string> names;
        collectNames<R>(names);
        const std::set<std::string> known(names.begin(), names.end());
        for (auto it = parsed->begin(); it != parsed->end(); ++it) EXPECT_TRUE(known.count(it.key())) << it.key();
        if (&sample == &all.back()) {
            EXPECT_EQ(parsed->size(), names.size());
        }
    }
}

TEST(FieldTable, EveryRecordRoundTripsMemberByMember) {
    roundTrips<Request>("Request");
    roundTrips<Response>("Response");
    roundTrips<Config>("Config");
    roundTrips<ConfigView>("ConfigView");
    roundTrips<Peer>("Peer");
    roundTrips<Status>("Status");
    roundTrips<LogsParams>("LogsParams");
    roundTrips<LogsResult>("LogsResult");
    roundTrips<PingResult>("PingResult");
}

TEST(FieldTable, TheOnePassReadersAgreeWithTheTable) {
    // The server's request line reader.
    for (const Request& sample : samples<Request>()) {
        const std::string wire = Encode(sample);
        Request back;
        ASSERT_TRUE(DecodeRequestLine(wire, back)) << wire;
        EXPECT_EQ(Encode(back), wire);
    }
    // The window's status reply reader, member by member down to the peer rows.
    std::vector<Status> statuses = samples<Status>();
    for (const auto& core : samples<CoreInfo>()) statuses.emplace_back().Core = core;
    for (const auto& net : samples<Net>()) statuses.emplace_back().Net = net;
    for (const auto& peer : samples<Peer>()) {
        Status& s = statuses.emplace_back();
        s.Net.Peers = std::make_shared<const PeerList>(PeerList{peer});
    }
    for (const Status& sample : statuses) {
        const std::string result = Encode(sample);
        auto back = ipcclient::DecodeStatusReply(Encode(Response{1, true, result, "", ""}));
        ASSERT_TRUE(back) << result << ": " << back.error().message;
        EXPECT_EQ(Encode(*back), result);
    }
    // And its reading of a refusal: the message under the table's name.
    auto refused = ipcclient::DecodeStatusReply(Encode(Response{1, false, std::nullopt, kErrInternal, "坏了"}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "坏了");
}

}  // namespace
}  // namespace brivel::ipc
