// The wire records: member order, omission rules, case-insensitive names, strict types.
#include <gtest/gtest.h>

#include <functional>

#include "common/json.h"
#include "common/json_scan.h"
#include "ipc/codec.h"

namespace brivel::ipc {
namespace {

TEST(Codec, EncodesInDeclarationOrderWithOmissions) {
    Request r{7, "status", "", ""};
    EXPECT_EQ(Encode(r), R"({"id":7,"method":"status"})");
    r.Token = "t";
    r.Params = R"({"lines":5})";
    EXPECT_EQ(Encode(r), R"({"id":7,"method":"status","token":"t","params":{"lines":5}})");

    Response ok{1, true, std::string("{}"), "", ""};
    EXPECT_EQ(Encode(ok), R"({"id":1,"ok":true,"result":{}})");
    Response bad{0, false, std::nullopt, "EBADREQ", "请求不是合法 JSON"};
    EXPECT_EQ(Encode(bad), R"({"id":0,"ok":false,"error":"EBADREQ","message":"请求不是合法 JSON"})");

    Peer p;
    p.IP = "10.0.0.2";
    EXPECT_EQ(Encode(p),
              R"({"ip":"10.0.0.2","hostname":"","latencyMs":0,"lossPct":0,"tunnel":"","rxBytes":0,"txBytes":0,)"
              R"("direct":false,"natType":""})");
    p.IsSelf = true;
    EXPECT_NE(Encode(p).find(R"("isSelf":true)"), std::string::npos);

    Status s;
    s.Net.Peers = std::make_shared<const PeerList>();
    EXPECT_EQ(Encode(s),
              R"({"svcVersion":"","state":"","since":"","core":{"running":false,"pid":0,"version":"","restarts":0},)"
              R"("net":{"vip":"","tunnel":"","peers":[]},"lastError":"","dataAgeSec":0})");
    EXPECT_EQ(Encode(LogsResult{}), R"({"lines":null})");
}

TEST(Codec, EscapesHtmlAndLineSeparatorsAndRepairsUtf8) {
    Config c;
    c.Controller = "<a>&\xe2\x80\xa8";
    c.Network = std::string("x\xff", 2);
    const std::string json = Encode(c);
    EXPECT_NE(json.find(R"("controller":"\u003ca\u003e\u0026\u2028")"), std::string::npos);
    EXPECT_NE(json.find(R"("network":"x\ufffd")"), std::string::npos);
}

struct RequestCase {
    const char* line;
    bool ok;
    int64_t id;
    const char* method;
    const char* params;
};

class RequestDecode : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestDecode, Table) {
    const RequestCase& c = GetParam();
    Request r;
    const bool ok = DecodeRequestLine(c.line, r).has_value();
    Request viaTree;
    EXPECT_EQ(DecodeText(c.line, viaTree).has_value(), ok) << "the general decoder agrees: " << c.line;
    EXPECT_EQ(ok, c.ok) << c.line;
    if (ok) {
        EXPECT_EQ(r.ID, c.id);
        EXPECT_EQ(r.Method, c.method);
        EXPECT_EQ(r.Params, c.params);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestDecode,
    ::testing::Values(RequestCase{R"({"id":3,"method":"ping"})", true, 3, "ping", ""},
                      RequestCase{R"({"method":"ping"})", true, 0, "ping", ""},             // no id -> 0
                      RequestCase{R"({"ID":4,"METHOD":"status"})", true, 4, "status", ""},  // any case
                      RequestCase{R"({"id":"3","method":"ping"})", false, 0, "", ""},       // text id
                      RequestCase{R"({"id":1.5,"method":"ping"})", false, 0, "", ""},       // fraction
                      RequestCase{R"({"id":12.0,"method":"ping"})", false, 0, "", ""},      // 12.0 is a fraction
                      RequestCase{R"({"id":1e3,"method":"ping"})", false, 0, "", ""},       // exponent
                      RequestCase{R"({"id":-2,"method":"ping","extra":[1,2]})", true, -2, "ping", ""},
                      RequestCase{R"({"id":1,"method":null})", true, 1, "", ""},
                      RequestCase{R"({"id":1,"method":"x","params":null})", true, 1, "x", "null"},
                      RequestCase{R"({"id":1,"method":"x","params":{"b":1, "a":[true]}})", true, 1, "x",
                                  R"({"b":1, "a":[true]})"},  // kept as sent
                      RequestCase{R"({"id":1,"ID":2,"method":"a","METHOD":"b"})", true, 1, "a", ""},
                      RequestCase{R"({"Id":2,"id":1})", true, 1, "", ""},
                      RequestCase{R"({"id":1} x)", false, 0, "", ""},
                      RequestCase{R"({"id":1,"method":"x","params":[1,)", false, 0, "", ""},
                      RequestCase{R"({"id":true})", false, 0, "", ""},
                      RequestCase{R"({"id":1,"method":7})", false, 0, "", ""},
                      RequestCase{R"({"id":99999999999999999999,"method":"x"})", false, 0, "", ""},
                      RequestCase{R"([1,2])", false, 0, "", ""}, RequestCase{R"("ping")", false, 0, "", ""},
                      RequestCase{R"(null)", true, 0, "", ""}, RequestCase{"not json", false, 0, "", ""},
                      RequestCase{R"({"id":1,"method":"p)"
                                  "\xff"
                                  R"("})",
                                  true, 1, "p\xef\xbf\xbd", ""}));

TEST(Codec, AWrongTypedDuplicateFailsTheRequest) {
    // Fields are read in order; a wrong type anywhere fails the whole request, even when a later
    // duplicate of the same field is well typed.
    Request r;
    EXPECT_FALSE(DecodeRequestLine(R"({"id":7,"method":7,"method":"ping"})", r));
    EXPECT_FALSE(DecodeRequestLine(R"({"id":"x","ID":7,"method":"ping"})", r));
    ASSERT_TRUE(DecodeRequestLine(R"({"id":7,"method":"status","method":"ping"})", r));
    EXPECT_EQ(r.Method, "ping");  // the last well-typed value wins
}

TEST(Codec, ALoneSurrogateEscapeReadsAsTheReplacementCharacterInBothDecoders) {
    // Found by fuzz_request: the tree parser refused a token holding "\udfff" that the one-pass
    // decoder read as U+FFFD, so the same line was an error to one and a request to the other.
    const struct {
        const char* escaped;
        std::string text;
    } cases[] = {
        {R"(a\udfffb)",
         "a\xef\xbf\xbd"
         "b"},  // a low half alone
        {R"(a\ud83db)",
         "a\xef\xbf\xbd"
         "b"},  // a high half alone
        {R"(\ud83d\u0041)",
         "\xef\xbf\xbd"
         "A"},                                            // a high half before another escape
        {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},          // a pair
        {R"(\\udfff)", "\\udfff"},                        // an escaped backslash, then letters
        {R"(\uDFFF\uD83D)", "\xef\xbf\xbd\xef\xbf\xbd"},  // upper-case hex
    };
    for (const auto& c : cases) {
        const std::string line = std::string(R"({"id":1,"method":"ping","token":")") + c.escaped + "\"}";
        Request fast, slow;
        ASSERT_TRUE(DecodeRequestLine(line, fast)) << line;
        ASSERT_TRUE(DecodeText(line, slow)) << line;
        EXPECT_EQ(fast.Token, c.text) << line;
        EXPECT_EQ(slow.Token, c.text) << line;
    }
    // Still an error where it was one: a broken escape, and a backslash outside a string.
    EXPECT_FALSE(ParseJson(R"(["\udfg0"])"));
    EXPECT_FALSE(ParseJson(R"([\udfff])"));
}

TEST(Codec, ANumberTooLargeForADoubleIsAnErrorToBothDecoders) {
    // Found by fuzz_request: {"hd":142E6259142} was a request to the one-pass decoder, which only
    // skips an unknown member, and an error to the tree parser, which reads every number.
    const std::string big(400, '9');
    const struct {
        std::string value;
        bool ok;
    } cases[] = {
        {"142E6259142", false}, {"1e309", false},    {"-1e309", false}, {big, false},
        {"-" + big, false},     {big + ".5", false}, {"1e308", true},   {"-1.7e308", true},
        {"1e-400", true},       {"4.9e-324", true},  {"0e99999", true}, {"123456789012345678901234567890", true},
    };
    for (const auto& c : cases) {
        for (const std::string& line : {R"({"hd":)" + c.value + R"(,"id":1,"method":"ping"})",
                                        R"({"id":1,"method":"x","params":[{"a":)" + c.value + "}]}"}) {
            Request fast, slow;
            EXPECT_EQ(DecodeRequestLine(line, fast).has_value(), c.ok) << line;
            EXPECT_EQ(DecodeText(line, slow).has_value(), c.ok) << line;
        }
    }
}

TEST(Codec, NulByteIsAnErrorWhereverItIs) {
    // The tree parser stops at a NUL as if the text ended there; nothing after it may slip through.
    using namespace std::string_literals;
    for (const std::string& text : {"null\0junk"s, "{\"id\":1,\"method\":\"ping\"}\0{"s, "\"a\0b\""s, "[\0]"s}) {
        EXPECT_FALSE(ParseJson(text)) << text;
        Request r;
        EXPECT_FALSE(DecodeRequestLine(text, r)) << text;
    }
}

// Every decoder stops at 64 levels of arrays and objects; deeper text is a syntax error, however
// deep it goes (a recursive decoder must not find its stack's end first).
TEST(Codec, NestingDeeperThan64LevelsIsASyntaxError) {
    const std::function<std::string(int)> shapes[] = {
        [](int n) { return std::string(n, '[') + std::string(n, ']'); },
        [](int n) {
            std::string s;
            for (int i = 0; i < n; ++i) s += R"({"a":)";
            return s + "1" + std::string(n, '}');
        },
    };
    const std::string head = R"({"id":1,"method":"ping","params":)";
    for (const auto& nested : shapes) {
        EXPECT_TRUE(ParseJson(nested(64)));
        EXPECT_FALSE(ParseJson(nested(65)));
        // In a request line the request object itself is the first level.
        Request r;
        EXPECT_TRUE(DecodeRequestLine(head + nested(63) + "}", r));
        EXPECT_FALSE(DecodeRequestLine(head + nested(64) + "}", r));
    }
    // Far deeper than any stack would take, unterminated, as an attacker would send it.
    for (const std::string& unit : {std::string("["), std::string(R"({"a":)")}) {
        std::string flood;
        while (flood.size() < (1u << 20)) flood += unit;
        Request r;
        EXPECT_FALSE(DecodeRequestLine(head + flood, r));
        EXPECT_FALSE(ParseJson(flood));
    }
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(ParseJson("[\"" + std::string(1000, '[') + "\"]"));
    EXPECT_FALSE(JsonNestsDeeperThan(R"("[[[[\"[[[[")", 2));
    EXPECT_TRUE(JsonNestsDeeperThan("[[[", 2));
}

TEST(Codec, ExactNameWinsOverOtherCase) {
    Config c;
    ASSERT_TRUE(DecodeText(R"({"Port":1,"port":2})", c));
    EXPECT_EQ(c.Port, 2);
    ASSERT_TRUE(DecodeText(R"({"PORT":3})", c));
    EXPECT_EQ(c.Port, 3);
}

// The request line's one-pass decoder walks members as the peer table's does: an exact name wins
// over other spellings in either order, also when its value is null, as in the general decoder.
TEST(Codec, RequestLineExactNameWinsInEitherOrder) {
    const struct {
        const char* line;
        const char* method;
        bool sameAsGeneral;  // two other spellings: the general decoder takes the first by key order
    } table[] = {
        {R"({"Method":"a","method":"b"})", "b", true},
        {R"({"method":"b","Method":"a"})", "b", true},
        {R"({"METHOD":"a"})", "a", true},
        {R"({"METHOD":"a","Method":"c"})", "c", false},  // the later one
        {R"({"method":null,"Method":"a"})", "", true},
    };
    for (const auto& row : table) {
        Request fast, general;
        ASSERT_TRUE(DecodeRequestLine(row.line, fast)) << row.line;
        EXPECT_EQ(fast.Method, row.method) << row.line;
        if (!row.sameAsGeneral) continue;
        ASSERT_TRUE(DecodeText(row.line, general)) << row.line;
        EXPECT_EQ(general.Method, fast.Method) << row.line;
    }
}

TEST(Codec, RequestLineAfterAByteOrderMarkAsInTheGeneralDecoder) {
    const std::string line = "\xEF\xBB\xBF{\"id\":4,\"method\":\"ping\"}";
    Request fast, general;
    ASSERT_TRUE(DecodeRequestLine(line, fast));
    ASSERT_TRUE(DecodeText(line, general));
    EXPECT_EQ(fast.ID, 4);
    EXPECT_EQ(fast.Method, general.Method);
}

TEST(Codec, WrongTypeRejectsWholeRecordAndKeepsTarget) {
    Config c;
    c.Controller = "keep";
    EXPECT_FALSE(DecodeText(R"({"controller":"new","port":"11010"})", c));
    EXPECT_EQ(c.Controller, "keep");
    Peer p;
    EXPECT_FALSE(DecodeText(R"({"rxBytes":-1})", p));
    EXPECT_TRUE(DecodeText(R"({"rxBytes":18446744073709551615})", p));
    EXPECT_EQ(p.RxBytes, 18446744073709551615ull);
}

TEST(Codec, StatusRoundTrip) {
    Status s;
    s.SvcVersion = "0.5.10";
    s.State = "connected";
    s.Core.Running = true;
    s.Core.PID = 42;
    auto peers = std::make_shared<PeerList>();
    Peer p;
    p.IP = "10.126.0.2";
    p.Direct = true;
    p.LatencyMs = 12;
    peers->push_back(p);
    s.Net.Peers = peers;
    s.DataAgeSec = -1;
    Status back;
    ASSERT_TRUE(DecodeText(Encode(s), back));
    EXPECT_EQ(back.State, "connected");
    EXPECT_EQ(back.Core.PID, 42);
    ASSERT_TRUE(back.Net.Peers);
    ASSERT_EQ(back.Net.Peers->size(), 1u);
    EXPECT_EQ((*back.Net.Peers)[0], p);
    EXPECT_EQ(back.DataAgeSec, -1);
}

}  // namespace
}  // namespace brivel::ipc
