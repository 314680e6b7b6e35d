// Sorting, cell texts and finding rows of the peer table.
#include "ui/peer_rows.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/strings.h"
#include "ui/display.h"

namespace brivel::ui {
namespace {

// 10.126.0.7 as a number for ordering; texts that are no IPv4 address sort after all that are.
// Four parts of one to four digits (leading zeros allowed), each at most 255, joined by dots.
std::optional<uint32_t> ipv4Number(std::string_view text) {
    const char* c = text.data();
    const char* const end = c + text.size();
    uint32_t out = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (c == end || *c != '.') return std::nullopt;
            ++c;
        }
        const char* const digitsEnd = end - c > 4 ? c + 4 : end;
        const char* const from = c;
        uint32_t v = 0;
        while (c != digitsEnd && static_cast<unsigned char>(*c - '0') < 10)
            v = v * 10 + static_cast<uint32_t>(*c++ - '0');
        if (c == from || v > 255) return std::nullopt;
        out = out << 8 | v;
    }
    if (c != end) return std::nullopt;
    return out;
}

// What a row is ordered by in one column, made once per row per refresh: a comparison then
// never builds a cell text or parses an address (at 20,000 rows a sort makes 300,000 of them), and
// most comparisons end at two integers. The direction is part of the key.
struct SortKey {
    uint32_t rank = 0;      // 0 the local row, then 1 and 2 for the two groups a column has ("—" last)
    uint32_t index = 0;     // in the service's order: equal keys keep it
    uint64_t figure = 0;    // the address, the figure, or 8 bytes of the text, in sorting order
    std::string_view text;  // the whole text, for keys whose 8 bytes are equal (empty for figures)
    bool descending = false;
    bool whole = false;  // the 8 bytes hold all of the text after what every text begins with
};

// 8 bytes of text from at, big-endian: as the texts order by code point, so do these.
uint64_t bytesAt(std::string_view text, size_t at) {
    uint64_t v = 0;
    for (size_t i = at; i < at + 8; ++i) v = v << 8 | (i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return v;
}

bool keyBefore(const SortKey& a, const SortKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.figure != b.figure) return a.figure < b.figure;
    // Equal 8 bytes that hold both texts whole: equal texts, or one is the other with NUL bytes
    // after it, and the shorter goes first.
    if (a.whole && b.whole) {
        if (a.text.size() != b.text.size()) return (a.text.size() < b.text.size()) != a.descending;
    } else if (const int c = a.text.compare(b.text); c != 0) {
        return a.descending ? c > 0 : c < 0;
    }
    return a.index < b.index;
}

// The labels a column makes of a few values (connection kind, tunnel, NAT type), each made once
// per refresh: the table's rows share a handful of them.
class Labels {
public:
    std::string_view of(const ipc::Peer& p, int column) {
        std::string_view source = p.NatType;
        if (column == 2) source = p.Direct ? "1" : "0";
        if (column == 5) source = p.Tunnel;
        for (const auto& [from, label] : made_) {
            if (from == source) return label;
        }
        std::string label = PeerCellText(p, column);
        if (made_.size() < kKept) {
            made_.emplace_back(std::string(source), std::move(label));
            return made_.back().second;
        }
        rare_.push_back(std::move(label));
        return rare_.back();
    }

private:
    static constexpr size_t kKept = 16;
    std::deque<std::pair<std::string, std::string>> made_;  // a deque: views of its texts stay true
    std::deque<std::string> rare_;
};

std::string_view textOf(const ipc::Peer& p, int column, Labels& labels) {
    if (column == 0) return p.IP;
    if (column == 1) return p.Hostname;
    return labels.of(p, column);
}

std::vector<SortKey> keysOf(const ipc::PeerList& rows, PeerSort sort, Labels& labels) {
    const bool desc = sort.descending;
    const uint64_t flip = desc ? ~uint64_t{0} : 0;
    std::vector<SortKey> keys(rows.size());
    auto figure = [](int64_t v) { return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63); };
    // By address, a row's address is parsed once, here, and only the texts that are no address are
    // ordered as texts (among themselves: the two groups never meet in a comparison).
    std::vector<uint8_t> isAddress;
    if (sort.column == 0) {
        isAddress.resize(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SortKey& k = keys[i];
            const auto n = ipv4Number(rows[i].IP);
            if (!n) continue;
            isAddress[i] = 1;
            // Addresses before anything else (after it, descending). The service's order below the
            // address makes every figure of the group distinct: one comparison of integers settles
            // any two addresses, equal ones too.
            k.index = static_cast<uint32_t>(i);
            k.descending = desc;
            k.figure = uint64_t{*n ^ static_cast<uint32_t>(flip)} << 32 | k.index;
            k.rank = desc ? 2 : 1;
            k.whole = true;
            if (rows[i].IsSelf) k.rank = 0;  // the local row stays first
        }
    }
    std::vector<std::string_view> texts;
    if (sort.column != 3 && sort.column != 4) {
        texts.resize(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            if (isAddress.empty() || !isAddress[i]) texts[i] = textOf(rows[i], sort.column, labels);
        }
    }
    // Bytes every text begins with tell no two apart: the 8 bytes compared start after them.
    std::optional<std::string_view> first;
    size_t common = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!isAddress.empty() && isAddress[i]) continue;
        if (!first) {
            first = texts[i];
            common = first->size();
            continue;
        }
        size_t n = 0;
        while (n < common && n < texts[i].size() && texts[i][n] == (*first)[n]) ++n;
        common = n;
        if (common == 0) break;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!isAddress.empty() && isAddress[i]) continue;  // made above
        const ipc::Peer& p = rows[i];
        SortKey& k = keys[i];
        k.index = static_cast<uint32_t>(i);
        k.descending = desc;
        bool last = false;  // the group that follows the other in ascending order
        switch (sort.column) {
            case 0:  // no address: after the addresses (before them, descending)
                last = true;
                k.text = p.IP;
                k.figure = bytesAt(k.text, common) ^ flip;
                k.rank = 1 + (last != desc ? 1 : 0);
                break;
            case 3:
            case 4: {
                const int64_t v = sort.column == 3 ? p.LatencyMs : p.LossPct;
                last = sort.column == 3 && v <= 0;  // no figure ("—"): last in either direction
                k.figure = last ? 0 : figure(v) ^ flip;
                k.rank = last ? 2 : 1;
                break;
            }
            default:
                k.text = texts[i];
                k.figure = bytesAt(k.text, common) ^ flip;
                k.rank = 1;
                break;
        }
        k.whole = k.text.size() <= common + 8;
        if (p.IsSelf) k.rank = 0;  // the local row stays first
    }
    return keys;
}

}  // namespace

PeerSort NextSort(PeerSort current, int column) {
    if (column < 0 || column >= kPeerColumns) return current;
    if (current.column == column) return {column, !current.descending};
    return {column, false};
}

ipc::PeerList SortedPeers(const ipc::PeerList& rows, PeerSort sort) {
    if (sort.column < 0 || sort.column >= kPeerColumns) return rows;  // the service's order, as it is
    Labels labels;
    std::vector<SortKey> keys = keysOf(rows, sort, labels);
    std::sort(keys.begin(), keys.end(), keyBefore);
    ipc::PeerList out;
    out.reserve(rows.size());
    for (const auto& k : keys) out.push_back(rows[k.index]);
    return out;
}

bool OrderFrozen(PeerSort sort, bool pointerOver, bool rowSelected) {
    const bool live = sort.column == 3 || sort.column == 4;  // latency, loss
    return live && (pointerOver || rowSelected);
}

ipc::PeerList KeepOrder(const ipc::PeerList& fresh, const ipc::PeerList& shown) {
    ipc::PeerList out;
    out.reserve(fresh.size());
    std::vector<bool> taken(fresh.size(), false);
    // The fresh rows of each address in the service's order, each shown row taking the first one
    // left: a search per row would make a frozen refresh of 20,000 rows take seconds.
    std::unordered_map<std::string_view, std::vector<size_t>> byIp;
    byIp.reserve(fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) byIp[fresh[i].IP].push_back(i);
    std::unordered_map<std::string_view, size_t> used;
    for (const auto& old : shown) {
        auto it = byIp.find(old.IP);
        if (it == byIp.end()) continue;
        size_t& next = used[old.IP];
        if (next >= it->second.size()) continue;
        const size_t i = it->second[next++];
        taken[i] = true;
        out.push_back(fresh[i]);
    }
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (!taken[i]) out.push_back(fresh[i]);
    }
    return out;
}

ipc::PeerList ShownPeers(const ipc::PeerList& fresh, PeerSort sort, const ipc::PeerList& shown, bool frozen) {
    return frozen ? KeepOrder(fresh, shown) : SortedPeers(fresh, sort);
}

std::string PeerDetailText(const ipc::Peer& p) {
    std::string text = "接收 " + ByteSizeText(p.RxBytes) + " · 发送 " + ByteSizeText(p.TxBytes);
    if (p.IsSelf) text += " · 本机";
    return text;
}

std::string PeerCellText(const ipc::Peer& p, int column) {
    switch (column) {
        case 0: return p.IP;
        case 1: return p.Hostname;
        case 2: return ConnectionLabel(p.Direct);
        case 3: return LatencyText(p.LatencyMs);
        case 4: return LossText(p.LossPct);
        case 5: return TunnelLabel(p.Tunnel);
        case 6: return NatLabel(p.NatType);
        default: return {};
    }
}

std::array<std::string, kPeerColumns> PeerCellTexts(const ipc::Peer& p) {
    return {p.IP,
            p.Hostname,
            ConnectionLabel(p.Direct),
            LatencyText(p.LatencyMs),
            LossText(p.LossPct),
            TunnelLabel(p.Tunnel),
            NatLabel(p.NatType)};
}

std::string PeerRowText(const ipc::Peer& p) {
    const auto cells = PeerCellTexts(p);
    return Join(std::vector<std::string>(cells.begin(), cells.end()), "\t");
}

int RowOfIp(const ipc::PeerList& rows, const std::string& ip) {
    if (ip.empty()) return -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].IP == ip) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace brivel::ui
