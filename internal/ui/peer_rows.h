// The peer table's rows apart from painting them: the order a header click asks for, the texts of
// the cells (painted, copied and read out alike) and finding a peer again after a refresh.
#pragma once

#include <array>
#include <string>

#include "ipc/records.h"

namespace brivel::ui {

inline constexpr int kPeerColumns = 7;
inline constexpr const char* kPeerHeaders[kPeerColumns] = {"虚拟 IP", "主机名", "连接",    "延迟",
                                                           "丢包",    "隧道",   "NAT 类型"};

// The order the user chose: a column (or none: the service's order) and its direction.
struct PeerSort {
    int column = -1;
    bool descending = false;
    bool operator==(const PeerSort&) const = default;
};

// A click on a column's header: the same column again reverses it, another one sorts ascending.
PeerSort NextSort(PeerSort current, int column);

// The rows in the order shown: without a sort the service's order; with one, the local row first
// and the others by the sort (stable; virtual IP as numbers, latency and loss as numbers with "—"
// last in either direction, texts by code point).
ipc::PeerList SortedPeers(const ipc::PeerList& rows, PeerSort sort);

// Whether a refresh keeps the rows where they are shown instead of sorting them again: while the
// order is by a column whose figures change on every refresh (latency, loss) and the user is at
// the table (the pointer over it, or a row selected), rows must not move under the pointer. The
// order is brought up to date once neither holds.
bool OrderFrozen(PeerSort sort, bool pointerOver, bool rowSelected);
// The fresh rows in the order of the rows shown (matched by virtual IP); rows that are new come
// after them, in the service's order, and rows that are gone are dropped.
ipc::PeerList KeepOrder(const ipc::PeerList& fresh, const ipc::PeerList& shown);
// The rows to show after a refresh: in the order shown when frozen, else sorted.
ipc::PeerList ShownPeers(const ipc::PeerList& fresh, PeerSort sort, const ipc::PeerList& shown, bool frozen);

// What the status says of a peer that no column shows: its traffic, and whether it is this PC
// ("接收 1.5 MB · 发送 320 KB", " · 本机" added for the local row).
std::string PeerDetailText(const ipc::Peer& p);

// The cells' texts as the table shows them, in column order.
std::array<std::string, kPeerColumns> PeerCellTexts(const ipc::Peer& p);
// One cell's text (column 0 to 6; empty for any other).
std::string PeerCellText(const ipc::Peer& p, int column);
// One row for the clipboard: the cells separated by tabs.
std::string PeerRowText(const ipc::Peer& p);

// The index of the row whose virtual IP is ip, or -1.
int RowOfIp(const ipc::PeerList& rows, const std::string& ip);

}  // namespace brivel::ui
