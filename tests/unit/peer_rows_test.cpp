// The peer table's order, cell texts and row lookup.
#include "ui/peer_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace brivel::ui {
namespace {

// Builds small peer lists by hand and checks what the table makes of them: row order, the sort a
// header click leads to, the row found for an IP, and cell texts. Rows from peer() go through
// SortedPeers, and hosts() reduces the result to host names, unique within the sorted list, so one
// comparison shows the whole order. Tunnel and NAT type are the same in each row, so they cannot
// influence an expected order.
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
        {{1, false}, {"me", "Zed", "alpha", "beta", "delta", "gamma"}},  // texts by code point
        {{3, false}, {"me", "gamma", "delta", "beta", "Zed", "alpha"}},  // stable among equals, "—" last
        {{3, true}, {"me", "beta", "Zed", "delta", "gamma", "alpha"}},   // "—" still last
        {{4, false}, {"me", "alpha", "delta", "Zed", "beta", "gamma"}},
        {{4, true}, {"me", "gamma", "beta", "Zed", "alpha", "delta"}},
        {{9, false}, {"beta", "alpha", "me", "gamma", "delta", "Zed"}},  // no such column: as given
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

// Columns ordered by the label they show, not by the record's value ("中转" after "P2P 直连",
// "WireGuard" after "UDP" although "wg" is before "udp"), and equal labels in the service's order.
TEST(PeerRows, LabelColumnsSortByTheirTexts) {
    auto row = [](const std::string& host, bool direct, const std::string& tunnel, const std::string& nat) {
        ipc::Peer p = peer("10.126.0.9", host, 1, 0);
        p.Direct = direct;
        p.Tunnel = tunnel;
        p.NatType = nat;
        return p;
    };
    const ipc::PeerList rows = {row("a", false, "wg", "-"), row("b", true, "udp", "Symmetric"),
                                row("c", false, "", "FullCone"), row("d", true, "quic", "")};
    struct Case {
        PeerSort sort;
        std::vector<std::string> want;
    } cases[] = {
        {{2, false}, {"b", "d", "a", "c"}},                                      // "P2P 直连" < "中转"
        {{2, true}, {"a", "c", "b", "d"}},  {{5, false}, {"d", "b", "a", "c"}},  // "QUIC" < "UDP" < "WireGuard" < "—"
        {{6, false}, {"c", "b", "a", "d"}},  // "FullCone" < "Symmetric" < "—" (for "-" and empty alike)
        {{6, true}, {"a", "d", "b", "c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hosts(SortedPeers(rows, c.sort)), c.want) << c.sort.column << (c.sort.descending ? " desc" : "");
    }
}

// The order by keys against the plain definition (compare the shown texts, addresses as numbers,
// "—" latency last), on rows made to tie: shared beginnings longer than 8 bytes, NUL bytes at the
// end of a name, few distinct labels, addresses and non-addresses, negative and absent figures.
TEST(PeerRows, KeyOrderMatchesThePlainDefinition) {
    auto ipNumber = [](const std::string& ip) -> std::optional<uint64_t> {
        unsigned a, b, c, d;
        char tail;
        if (std::sscanf(ip.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
            d > 255 ||
            ip != std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d))
            return std::nullopt;
        return (uint64_t{a} << 24) | (b << 16) | (c << 8) | d;
    };
    auto plain = [&](const ipc::PeerList& rows, PeerSort sort) {
        ipc::PeerList out = rows;
        std::stable_sort(out.begin(), out.end(), [&](const ipc::Peer& a, const ipc::Peer& b) {
            if (a.IsSelf != b.IsSelf) return a.IsSelf;
            int c = 0;
            auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
            if (sort.column == 0) {
                const auto x = ipNumber(a.IP), y = ipNumber(b.IP);
                c = x && y ? cmp(*x, *y) : (x || y) ? (x ? -1 : 1) : cmp(a.IP, b.IP);
            } else if (sort.column == 3 || sort.column == 4) {
                const int64_t x = sort.column == 3 ? a.LatencyMs : a.LossPct,
                              y = sort.column == 3 ? b.LatencyMs : b.LossPct;
                const bool xn = sort.column == 3 && x <= 0, yn = sort.column == 3 && y <= 0;
                if (xn || yn) return !xn && yn;
                c = cmp(x, y);
            } else {
                c = cmp(PeerCellTexts(a)[sort.column], PeerCellTexts(b)[sort.column]);
            }
            return (sort.descending ? -c : c) < 0;
        });
        return out;
    };
    const std::string names[] = {"host-0001.mesh",
                                 "host-0001.mesh2",
                                 "host-0001",
                                 std::string("ab"),
                                 std::string("ab\0", 3),
                                 std::string("ab\0\0", 4),
                                 "",
                                 "Zed",
                                 "é",
                                 "host-0001.mesh"};
    const std::string ips[] = {"10.126.0.7", "10.126.0.10", "10.126.0.7", "fd00::1", "", "10.126.0.300", "9.1.1.1"};
    const char* tunnels[] = {"udp", "wg", "", "quic", "xyz"};
    const char* nats[] = {"FullCone", "-", "", "Symmetric"};
    ipc::PeerList rows;
    for (int i = 0; i < 300; ++i) {
        ipc::Peer p = peer(ips[(i * 7) % 7 == 0 ? i % 7 : (i * 3) % 7], names[(i * 11) % 10], (i * 37) % 9 - 3,
                           (i * 5) % 4, i == 150);
        p.Direct = (i * 13) % 3 == 0;
        p.Tunnel = tunnels[(i * 17) % 5];
        p.NatType = nats[(i * 19) % 4];
        rows.push_back(p);
    }
    for (int column = 0; column < kPeerColumns; ++column) {
        for (bool desc : {false, true}) {
            EXPECT_TRUE(SortedPeers(rows, {column, desc}) == plain(rows, {column, desc})) << column << " " << desc;
        }
    }
}

// The address column's order on texts at the edges of what counts as an address: up to four digits
// a part (leading zeros kept: 010 is 10), at most 255, exactly four parts; anything else is a text,
// after the addresses and by code point among itself; equal addresses in the service's order.
TEST(PeerRows, AddressColumnOrderTable) {
    const char* ips[] = {"10.126.0.7",   "0010.126.0.7", "10.126.0.7",  "10.126.00007.1",  "9.255.255.255",
                         "10.126.0.256", "10.126.0",     "10.126.0.7.", " 10.126.0.7",     "",
                         "fd00::1",      "10.126.0.10",  "0.0.0.0",     "255.255.255.255", "10.126.0.7x",
                         "10..0.7",      "1.2.3.4",      "10.126.0.07"};
    ipc::PeerList rows;
    for (size_t i = 0; i < std::size(ips); ++i) rows.push_back(peer(ips[i], "r" + std::to_string(i), 1, 0));
    rows.push_back(peer("10.126.0.5", "me", 0, 0, true));
    struct Case {
        bool descending;
        std::vector<std::string> want;
    } cases[] = {
        {false,
         {"me", "r12", "r16", "r4", "r0", "r1", "r2", "r17", "r11", "r13", "r9", "r8", "r15", "r6", "r5", "r7", "r14",
          "r3", "r10"}},
        {true,
         {"me", "r10", "r3", "r14", "r7", "r5", "r6", "r15", "r8", "r9", "r13", "r11", "r0", "r1", "r2", "r17", "r4",
          "r16", "r12"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hosts(SortedPeers(rows, {0, c.descending})), c.want) << (c.descending ? "desc" : "asc");
    }
}

// Rows that share an address (none known yet, or a core that lists one twice) keep their places
// one for one: each shown row takes the first fresh row of its address that is left.
TEST(PeerRows, FrozenOrderWithSharedAddresses) {
    const ipc::PeerList shown = {peer("", "x1", 9, 0), peer("10.126.0.3", "a", 1, 0), peer("", "x2", 8, 0),
                                 peer("", "x3", 7, 0)};
    const ipc::PeerList fresh = {peer("10.126.0.3", "a", 2, 0), peer("", "y1", 1, 0), peer("", "y2", 2, 0),
                                 peer("10.126.0.4", "n", 3, 0)};
    EXPECT_EQ(hosts(KeepOrder(fresh, shown)), (std::vector<std::string>{"y1", "a", "y2", "n"}));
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
    for (int c = 0; c < kPeerColumns; ++c) EXPECT_EQ(PeerCellText(rows[1], c), PeerCellTexts(rows[1])[c]) << c;
    EXPECT_EQ(PeerCellText(rows[1], kPeerColumns), "");
}

}  // namespace
}  // namespace brivel::ui
