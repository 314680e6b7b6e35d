// The core's command line for every protocol, and its masked log form.
#include <gtest/gtest.h>

#include "svc/core_args.h"

namespace brivel::svc {
namespace {

using Args = std::vector<std::string>;

// Turns a configuration into the core's argument list and compares it word for word, or by its
// last few words where only the ending depends on the case. The peer address is tested on its own
// as well, since it combines the typed host, the configured port and the protocol. The masked form
// is made from the finished list, so its tests build a list first and then mask it.
ipc::Config cfg(const char* controller, int64_t port, const char* protocol, const char* vip = "") {
    ipc::Config c;
    c.Controller = controller;
    c.Port = port;
    c.Network = "office";
    c.Secret = "s3cret";
    c.VIP = vip;
    c.Protocol = protocol;
    return c;
}

TEST(BuildArgs, KcpWithDhcp) {
    EXPECT_EQ(BuildArgs(cfg("203.0.113.5", 11010, "kcp")),
              (Args{"--network-name", "office", "--network-secret", "s3cret", "--dev-name", "Brivel", "-p",
                    "tcp://203.0.113.5:11010", "--default-protocol", "tcp", "--enable-kcp-proxy", "--dhcp"}));
}

TEST(BuildArgs, QuicWithVip) {
    // Quic uses the base port plus 2, so 11010 becomes 11012. The spaces around the address are
    // trimmed, and a given address replaces --dhcp.
    const Args a = BuildArgs(cfg("203.0.113.5", 11010, "quic", " 10.126.0.4 "));
    EXPECT_EQ(Args(a.end() - 6, a.end()),
              (Args{"-p", "quic://203.0.113.5:11012", "--default-protocol", "quic", "-i", "10.126.0.4"}));
}

TEST(BuildArgs, ProtocolIsNormalisedAgainAndBlankVipMeansDhcp) {
    // Case and spaces are ignored, and an unknown or empty protocol falls back to kcp, which is
    // passed to the core as tcp plus --enable-kcp-proxy.
    for (const char* p : {" KCP ", "ipx", ""}) {
        const Args a = BuildArgs(cfg("h", 1, p, "   "));
        EXPECT_EQ(Args(a.end() - 4, a.end()), (Args{"--default-protocol", "tcp", "--enable-kcp-proxy", "--dhcp"})) << p;
    }
    ipc::Config spaced = cfg("h", 1, "udp");
    spaced.Network = "my office";
    // A name with a space stays one element of the list; it is neither split nor quoted at this
    // stage.
    EXPECT_EQ(BuildArgs(spaced)[1], "my office");
}

struct PeerCase {
    const char* controller;
    int64_t port;
    const char* protocol;
    const char* url;
};

class NormalizePeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(NormalizePeer, Table) {
    const PeerCase& c = GetParam();
    EXPECT_EQ(normalizePeer(c.controller, c.port, c.protocol), c.url);
}

// A scheme typed by the user is replaced by that of the protocol. A port typed with the host wins
// over the configured one: 7000 with wss gives 7002, although 11010 is configured. A port of 0 or
// below falls back to 11010.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizePeer,
                         ::testing::Values(PeerCase{"  udp://203.0.113.5  ", 0, "tcp", "tcp://203.0.113.5:11010"},
                                           PeerCase{"203.0.113.5:7000", 11010, "wss", "wss://203.0.113.5:7002"},
                                           PeerCase{"[fd00::1]", 11010, "udp", "udp://[fd00::1]:11010"},
                                           PeerCase{"[fd00::1]:9000", 11010, "quic", "quic://[fd00::1]:9002"},
                                           PeerCase{"fd00::1", 11010, "tcp", "tcp://fd00::1"},
                                           PeerCase{"203.0.113.5:", 11010, "kcp", "tcp://203.0.113.5::11010"},
                                           PeerCase{"h", -3, "udp", "udp://h:11010"},
                                           PeerCase{"h:65535", 1, "wss", "wss://h:65537"},
                                           PeerCase{"tcp://h:1/path?q", 1, "udp", "udp://h:1/path?q:1"},
                                           PeerCase{"h", 8000, "quic", "quic://h:8002"}));

// A port needs a host before the colon and only digits after it, and inside brackets colons belong
// to the address. Without a port, bumpPort starts from the default: 11010 plus 2 gives 11012.
TEST(PortHelpers, HasPortAndBumpPort) {
    EXPECT_FALSE(hasPort(":80"));
    EXPECT_FALSE(hasPort("h:"));
    EXPECT_FALSE(hasPort("[::1]"));
    EXPECT_TRUE(hasPort("[::1]:80"));
    EXPECT_FALSE(hasPort("h:8a"));
    EXPECT_EQ(bumpPort("h:7000", 2), "h:7002");
    EXPECT_EQ(bumpPort("h:99999999999999999999", 2), "h:99999999999999999999:11012");
    EXPECT_EQ(bumpPort("h", 2), "h:11012");
    EXPECT_EQ(bumpPort("h:-5x", 2), "h:-3");
}

TEST(MaskSecretArgs, MasksTheValueAfterTheSecretFlag) {
    EXPECT_EQ(maskSecretArgs(BuildArgs(cfg("203.0.113.5", 11010, "kcp"))),
              "--network-name office --network-secret **** --dev-name Brivel -p tcp://203.0.113.5:11010 "
              "--default-protocol tcp --enable-kcp-proxy --dhcp");
    // The network name equals the flag itself, so the flag appears twice in a row. A pass that
    // masked the word after the first match and then moved beyond it would cover the real flag and
    // leave the secret readable.
    ipc::Config tricky = cfg("h", 1, "tcp");
    tricky.Network = "--network-secret";
    tricky.Secret = "TOPSECRET";
    EXPECT_EQ(maskSecretArgs(BuildArgs(tricky)).find("TOPSECRET"), std::string::npos);
}

}  // namespace
}  // namespace brivel::svc
