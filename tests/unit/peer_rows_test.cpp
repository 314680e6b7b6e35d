// The peer table's order, cell texts and row lookup.
#include "ui/peer_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::ui {
namespace {

ipc::Peer peer(const std::string& ip, const std::string& host, int64_t latency, int64_t loss, bool self = false) {
    ipc::Peer p;
    p.IP = ip;
    p.Hostname = host;
    p.LatencyMs = latency;
    p.LossPct = loss;
    p.IsSelf = self;
    p.Tunnel = "udp";
    p.NatType = "FullCone";
    return p;
}

std::vector<std::string> hosts(const ipc::PeerList& rows) {
    std::vector<std::string> out;
    for (const auto& p : rows) out.push_back(p.Hostname);
    return out;
}

TEST(PeerRows, SortOrderTable) {
    // Sorted, the local row (me) stays first whatever the order; "—" latency (0) goes last either way.
    const ipc::PeerList rows = {peer("10.126.0.10", "beta", 30, 2),     peer("10.126.0.9", "alpha", 0, 0),
                                peer("10.126.0.118", "me", 0, 0, true), peer("10.126.0.100", "gamma", 5, 9),
                                peer("fd00::1", "delta", 12, 0),        peer("10.126.0.2", "Zed", 30, 1)};
    struct Case {
        PeerSort sort;
        std::vector<std::string> want;
    } cases[] = {
        {{-1, false}, {"beta", "alpha", "me", "gamma", "delta", "Zed"}},  // the service's order
        {{0, false}, {"me", "Zed", "alpha", "beta", "gamma", "delta"}},   // IPs as numbers, others after
        {{0, true}, {"me", "delta", "gamma", "beta", "alpha", "Zed"}},
        {{1, false}, {"me", "Zed", "alpha", "beta", "delta", "gamma"}},   // texts by code point
        {{3, false}, {"me", "gamma", "delta", "beta", "Zed", "alpha"}},   // stable among equals, "—" last
        {{3, true}, {"me", "beta", "Zed", "delta", "gamma", "alpha"}},    // "—" still last
        {{4, false}, {"me", "alpha", "delta", "Zed", "beta", "gamma"}},
        {{4, true}, {"me", "gamma", "beta", "Zed", "alpha", "delta"}},
        {{9, false}, {"beta", "alpha", "me", "gamma", "delta", "Zed"}},   // no such column: as given
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hosts(SortedPeers(rows, c.sort)), c.want) << c.sort.column << (c.sort.descending ? " desc" : "");
    }
}

// Sorted by a figure that changes on every refresh, the rows keep their places while the user is
// at the table; by any other column, or away from it, a refresh sorts as usual.
TEST(PeerRows, OrderFreezeTable) {
    const struct {
        PeerSort sort;
        bool pointerOver, rowSelected, frozen;
    } cases[] = {
        {{3, false}, true, false, true},   {{3, true}, false, true, true},   {{4, false}, true, true, true},
        {{3, false}, false, false, false}, {{4, true}, false, false, false}, {{-1, false}, true, true, false},
        {{0, false}, true, true, false},   {{1, true}, true, false, false},  {{6, false}, false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OrderFrozen(c.sort, c.pointerOver, c.rowSelected), c.frozen)
            << c.sort.column << " over=" << c.pointerOver << " selected=" << c.rowSelected;
    }

    // By latency: the refresh makes beta the fastest; frozen, it stays where it was shown.
    const ipc::PeerList shown = SortedPeers({peer("10.126.0.2", "me", 0, 0, true), peer("10.126.0.3", "alpha", 10, 0),
                                             peer("10.126.0.4", "beta", 40, 0), peer("10.126.0.5", "gone", 50, 0)},
                                            {3, false});
    ASSERT_EQ(hosts(shown), (std::vector<std::string>{"me", "alpha", "beta", "gone"}));
    const ipc::PeerList fresh = {peer("10.126.0.6", "new", 1, 0), peer("10.126.0.4", "beta", 5, 0),
                                 peer("10.126.0.3", "alpha", 30, 0), peer("10.126.0.2", "me", 0, 0, true)};
    const ipc::PeerList kept = ShownPeers(fresh, {3, false}, shown, /*frozen=*/true);
    EXPECT_EQ(hosts(kept), (std::vector<std::string>{"me", "alpha", "beta", "new"}))
        << "new rows last, gone ones dropped";
    EXPECT_EQ(kept[2].LatencyMs, 5) << "the figures are the fresh ones";
    EXPECT_EQ(hosts(ShownPeers(fresh, {3, false}, shown, /*frozen=*/false)),
              (std::vector<std::string>{"me", "new", "beta", "alpha"}));
    EXPECT_EQ(hosts(KeepOrder(fresh, {})), hosts(fresh));
}

// What the table has no column for reaches the row's tooltip.
TEST(PeerRows, DetailText) {
    ipc::Peer p = peer("10.126.0.3", "nas", 12, 0);
    p.RxBytes = 1536;
    p.TxBytes = 0;
    EXPECT_EQ(PeerDetailText(p), "接收 1.5 KB · 发送 0 B");
    p.IsSelf = true;
    p.TxBytes = 5u << 20;
    EXPECT_EQ(PeerDetailText(p), "接收 1.5 KB · 发送 5.0 MB · 本机");
}

TEST(PeerRows, HeaderClicksAndLookups) {
    EXPECT_EQ(NextSort({}, 3), (PeerSort{3, false}));
    EXPECT_EQ(NextSort({3, false}, 3), (PeerSort{3, true}));
    EXPECT_EQ(NextSort({3, true}, 3), (PeerSort{3, false}));
    EXPECT_EQ(NextSort({3, true}, 1), (PeerSort{1, false}));
    EXPECT_EQ(NextSort({3, true}, 7), (PeerSort{3, true}));

    const ipc::PeerList rows = {peer("10.126.0.7", "gw", 12, 0), peer("10.126.0.8", "nas", 0, 3)};
    EXPECT_EQ(RowOfIp(rows, "10.126.0.8"), 1);
    EXPECT_EQ(RowOfIp(rows, "10.126.0.9"), -1);
    EXPECT_EQ(RowOfIp(rows, ""), -1);
    EXPECT_EQ(PeerRowText(rows[0]), "10.126.0.7\tgw\t中转\t12 ms\t0%\tUDP\tFullCone");
    EXPECT_EQ(PeerCellTexts(rows[1])[3], "—");
}

}  // namespace
}  // namespace brivel::ui
