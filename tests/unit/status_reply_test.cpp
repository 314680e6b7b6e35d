// The status reply read in one pass against the general decoder: same records, same refusals.
#include <gtest/gtest.h>

#include "ipc/codec.h"
#include "ipcclient/client.h"
#include "ipcclient/status_reply.h"

namespace brivel::ipcclient {
namespace {

// The general path's outcome as one text: the encoded record, or "error: " and the error's text.
std::string viaTree(std::string_view line) {
    // Declared outside the callback, which fills it by reference, since DecodeReply's own return
    // value is used only for success or the error. It is encoded only on success, so whatever a
    // failed decode left in it never reaches the comparison.
    ipc::Status st;
    auto r = DecodeReply(line, [&st](const Json& v) { return ipc::Decode(v, st); });
    return r ? ipc::Encode(st) : "error: " + r.error().message;
}

// Gives its outcome in the same form as viaTree, so a test can compare records and refusals alike
// as plain strings. Two records count as equal when their encodings are.
std::string viaScan(std::string_view line) {
    auto r = DecodeStatusReply(line);
    return r ? ipc::Encode(*r) : "error: " + r.error().message;
}

// The argument is spliced in verbatim, so callers pass raw JSON text, broken text included: "null"
// gives {"id":1,"ok":true,"result":null}, and a stray comma stays where it was.
std::string reply(const std::string& result) {
    return R"({"id":1,"ok":true,"result":)" + result + "}";
}

// The raw literals hand backslashes on untouched, so \x01 in a row is an invalid four-character
// escape, not a control byte. The number rows sit at the edges: as a double, 9223372036854775807
// rounds up to 2^63 and no longer fits, while -9223372036854775808 is exactly -2^63 and does;
// 18446744073709551616 is 2^64, one past the unsigned range. The 64 nested arrays lie inside the
// reply's own object, making 65 levels.
TEST(StatusReply, AgreesWithTheTreeDecoder) {
    // Has no isSelf member, so the first row also covers a peer with a field left out.
    const std::string peer =
        R"({"ip":"10.126.0.7","hostname":"gw","latencyMs":12,"lossPct":0,"tunnel":"udp","rxBytes":1048576,)"
        R"("txBytes":524288,"direct":true,"natType":"FullCone"})";
    struct Case {
        std::string line;
        const char* expect;  // the one-pass outcome (the tree's must be the same); nullptr: a record
    } cases[] = {
        {reply(R"({"svcVersion":"1.0","state":"connected","since":"","core":{"running":true,"pid":4,"version":"2.1",)"
               R"("restarts":1},"net":{"vip":"10.126.0.4","tunnel":"udp","peers":[)" +
               peer + "," + peer + R"(]},"lastError":"","dataAgeSec":2,"policyStamp":3})"),
         nullptr},
        {reply("null"), nullptr},
        {R"({"id":1,"ok":true})", nullptr},
        {"null", "error: "},
        {reply(R"({"net":{"peers":null}})"), nullptr},
        {reply(R"({"net":{"peers":[]}})"), nullptr},
        {reply(R"({"net":{"peers":[null,{}]}})"), nullptr},
        // Letter case of names, unknown members of any shape, white space and a byte order mark.
        {reply(R"({"STATE":"connected","Net":{"PEERS":[{"IP":"x","isself":true}]},"x":[{"y":[1,2e3]}]})"), nullptr},
        {"\xEF\xBB\xBF " + reply(R"( { "state" : "error" } )") + " \r", nullptr},
        // Numbers go through double precision: integral fractions are integers, 2^53 + 1 rounds.
        {reply(R"({"dataAgeSec":12.0,"core":{"pid":1e3},"net":{"peers":[{"rxBytes":9007199254740993}]}})"), nullptr},
        {reply(R"({"dataAgeSec":-0,"net":{"peers":[{"txBytes":-0.0,"latencyMs":-9223372036854775808}]}})"), nullptr},
        {reply(R"({"dataAgeSec":12.5})"), "error: json: cannot unmarshal number into field dataAgeSec of type int"},
        {reply(R"({"core":{"pid":9223372036854775807}})"),
         "error: json: cannot unmarshal number into field pid of type int"},
        {reply(R"({"net":{"peers":[{"rxBytes":-1}]}})"),
         "error: json: cannot unmarshal number into field rxBytes of type uint64"},
        {reply(R"({"net":{"peers":[{"rxBytes":18446744073709551616}]}})"),
         "error: json: cannot unmarshal number into field rxBytes of type uint64"},
        // Wrong types: the whole record fails.
        {reply(R"({"state":1})"), "error: json: cannot unmarshal number into field state of type string"},
        {reply(R"({"core":[]})"), "error: json: cannot unmarshal array into value of type ipc.CoreInfo"},
        {reply(R"({"net":{"peers":{}}})"), "error: json: cannot unmarshal object into field peers of type []ipc.Peer"},
        {reply(R"({"net":{"peers":["x"]}})"), "error: json: cannot unmarshal string into value of type ipc.Peer"},
        {reply(R"({"net":{"peers":[{"direct":"yes"}]}})"),
         "error: json: cannot unmarshal string into field direct of type bool"},
        {reply("[]"), "error: json: cannot unmarshal array into value of type ipc.Status"},
        // A refusal: its result is never read.
        {R"({"id":1,"ok":false,"result":{"state":1},"error":"EBADREQ"})", "error: EBADREQ"},
        {R"({"id":1,"ok":false,"error":"EPERM","message":"x"})", "error: 需要管理员权限"},
        {R"({"id":1,"ok":false,"error":"EINTERNAL","message":"磁盘已满"})", "error: 磁盘已满"},
        // Not a reply at all.
        {"", "error: 响应不是合法 JSON"},
        {"[]", "error: 响应不是合法 JSON"},
        {R"({"id":"1","ok":true})", "error: 响应不是合法 JSON"},
        {R"({"id":1.0,"ok":true})", "error: 响应不是合法 JSON"},
        {R"({"id":1,"ok":"true"})", "error: 响应不是合法 JSON"},
        {R"({"id":1,"ok":true,"message":7})", "error: 响应不是合法 JSON"},
        {reply(R"({"state":"a"})") + "x", "error: 响应不是合法 JSON"},
        {reply(R"({"state":"a",})"), "error: 响应不是合法 JSON"},
        {reply(R"({"state":"a\x01"})"), "error: 响应不是合法 JSON"},
        {reply(R"({"dataAgeSec":1e400})"), "error: 响应不是合法 JSON"},
        {reply(std::string(64, '[') + std::string(64, ']')), "error: 响应不是合法 JSON"},
    };
    for (const auto& c : cases) {
        const std::string scanned = viaScan(c.line);
        EXPECT_EQ(scanned, viaTree(c.line)) << c.line;
        if (c.expect) {
            EXPECT_EQ(scanned, c.expect) << c.line;
        } else {
            // Searching from position 0 only makes this a prefix test, so the same words inside a
            // record would not count. Without it, a row meant to decode would pass when both paths
            // refuse it with the same text.
            EXPECT_EQ(scanned.rfind("error: ", 0), std::string::npos) << c.line << " → " << scanned;
        }
    }
}

// Checks fields against literal values, which catches a mistake that both decoders share and the
// comparison above cannot see.
TEST(StatusReply, ReadsTextsAndNumbersExactly) {
    auto r = DecodeStatusReply(reply(
        R"({"state":"connected","lastError":"\u9519\ud83d\ude00\ud800 \"q\"","net":{"vip":"10.1.2.3","peers":[)"
        R"({"ip":"10.126.0.7","hostname":"\u00e9","latencyMs":12,"lossPct":3,"tunnel":"quic","rxBytes":9007199254740992,)"
        R"("txBytes":5,"direct":true,"natType":"-","isSelf":false}]},"dataAgeSec":-1,"policyStamp":7})"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->State, "connected");
    EXPECT_EQ(r->LastError, "错😀\xEF\xBF\xBD \"q\"");
    EXPECT_EQ(r->DataAgeSec, -1);
    EXPECT_EQ(r->PolicyStamp, 7);  // the window reads the settings again when it moves
    // Peers can be absent, and front() needs an element, so both are asserted before the record is
    // read.
    ASSERT_TRUE(r->Net.Peers);
    ASSERT_EQ(r->Net.Peers->size(), 1u);
    // Filled by position, in the order of the fields in ipc::Peer. 9007199254740992 is 2^53, which
    // a double still holds exactly, so the count must come back unchanged.
    const ipc::Peer want{"10.126.0.7", "é", 12, 3, "quic", 9007199254740992ull, 5, true, "-", false};
    EXPECT_EQ(r->Net.Peers->front(), want);
}

}  // namespace
}  // namespace brivel::ipcclient
