// Sorting, cell texts and finding rows of the peer table.
#include "ui/peer_rows.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/strings.h"
#include "ui/display.h"

namespace brivel::ui {
namespace {

// 10.126.0.7 as a number for ordering; texts that are no IPv4 address sort after all that are.
std::optional<uint32_t> ipv4Number(const std::string& text) {
    uint32_t out = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
        uint32_t part = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            part = part * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i, ++digits;
        }
        if (part > 255) return std::nullopt;
        out = out << 8 | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != text.size()) return std::nullopt;
    return out;
}

// -1, 0 or 1 for a before b in ascending order; "—" (no figure) is decided by the caller.
template <class T>
int compare(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Numbers that mean "no figure" (shown as "—") go last in either direction.
int compareFigures(int64_t a, int64_t b, bool aNone, bool bNone, bool descending) {
    if (aNone || bNone) return aNone == bNone ? 0 : (aNone ? 1 : -1);
    const int c = compare(a, b);
    return descending ? -c : c;
}

int compareBy(int column, const ipc::Peer& a, const ipc::Peer& b, bool descending) {
    int c = 0;
    switch (column) {
        case 0: {
            const auto x = ipv4Number(a.IP), y = ipv4Number(b.IP);
            if (x && y) {
                c = compare(*x, *y);
            } else if (x || y) {
                c = x ? -1 : 1;  // addresses before anything else
            } else {
                c = compare(a.IP, b.IP);
            }
            break;
        }
        case 3: return compareFigures(a.LatencyMs, b.LatencyMs, a.LatencyMs <= 0, b.LatencyMs <= 0, descending);
        case 4: return compareFigures(a.LossPct, b.LossPct, false, false, descending);
        default: c = compare(PeerCellTexts(a)[column], PeerCellTexts(b)[column]); break;
    }
    return descending ? -c : c;
}

}  // namespace

PeerSort NextSort(PeerSort current, int column) {
    if (column < 0 || column >= kPeerColumns) return current;
    if (current.column == column) return {column, !current.descending};
    return {column, false};
}

ipc::PeerList SortedPeers(const ipc::PeerList& rows, PeerSort sort) {
    ipc::PeerList out = rows;
    if (sort.column < 0 || sort.column >= kPeerColumns) return out;  // the service's order, as it is
    std::stable_sort(out.begin(), out.end(), [&](const ipc::Peer& a, const ipc::Peer& b) {
        if (a.IsSelf != b.IsSelf) return a.IsSelf;  // the local row stays first
        return compareBy(sort.column, a, b, sort.descending) < 0;
    });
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
    for (const auto& old : shown) {
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (taken[i] || fresh[i].IP != old.IP) continue;
            taken[i] = true;
            out.push_back(fresh[i]);
            break;
        }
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
