// The words both programs share: method names both ways, who needs the token, the protocol list.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ipc/contract.h"

namespace brivel::ipc {
namespace {

// Each row is checked in both directions, wire name to method and back, along with its token rule:
// ping, status and getConfig go without a token, the other four need one.
TEST(Contract, MethodsByWireNameAndTheTokenRule) {
    const struct {
        const char* wire;
        Method method;
        bool needsToken;
    } table[] = {
        {"ping", Method::Ping, false},
        {"status", Method::Status, false},
        {"getConfig", Method::GetConfig, false},
        {"setConfig", Method::SetConfig, true},
        {"connect", Method::Connect, true},
        {"disconnect", Method::Disconnect, true},
        {"logs", Method::Logs, true},
    };
    std::set<std::string> seen;
    for (const auto& row : table) {
        ASSERT_EQ(ParseMethod(row.wire), row.method) << row.wire;
        EXPECT_STREQ(WireName(row.method), row.wire);
        EXPECT_EQ(NeedsToken(row.method), row.needsToken) << row.wire;
        seen.insert(row.wire);
    }
    // The set drops repeated names, so a row copied by mistake cannot stand in for a method that
    // kMethods has and the table lacks.
    EXPECT_EQ(seen.size(), std::size(kMethods));
    // Names are exact: no case folding, no spaces, nothing partial.
    for (const char* wrong : {"Status", "getconfig", " ping", "ping ", "", "log", "logs\n"})
        EXPECT_FALSE(ParseMethod(wrong)) << '"' << wrong << '"';
}

TEST(Contract, ProtocolsInTheWindowsOrderWithKcpFirst) {
    // Must end the test on a mismatch: the loop below indexes order[], which has five entries, up
    // to kProtocolCount.
    ASSERT_EQ(kProtocolCount, 5);
    EXPECT_STREQ(kDefaultProtocol, "kcp");
    const char* order[] = {"kcp", "tcp", "udp", "wss", "quic"};
    for (int i = 0; i < kProtocolCount; ++i) {
        EXPECT_STREQ(kProtocols[i].value, order[i]);
        // The position is what the window is handed, e.g. udp is 2. For kcp the optional holds 0,
        // which still counts as found.
        EXPECT_EQ(ProtocolIndex(order[i]), i);
    }
    EXPECT_FALSE(ProtocolIndex("KCP"));
    EXPECT_FALSE(ProtocolIndex(""));
    EXPECT_EQ(kDefaultPort, 11010);
}

}  // namespace
}  // namespace brivel::ipc
