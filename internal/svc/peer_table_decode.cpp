// The tool's peer table, decoded in one pass straight into records: it is read every 3 seconds
// and can hold thousands of rows, so no document tree is built. The rules are the general
// decoder's: keys without regard to case (an exact match wins), unknown keys ignored whatever
// their value, every known value a string or null, invalid UTF-8 replaced by U+FFFD.
#include <array>
#include <cstring>

#include "common/json_scan.h"
#include "common/strings.h"
#include "svc/poller.h"

namespace brivel::svc {
namespace {

// The tool's keys, in the order of Field.
enum Field { kIpv4, kHostname, kCost, kLatency, kLoss, kRxBytes, kTxBytes, kTunnel, kNatType, kVersion, kFieldCount };
constexpr std::array<std::string_view, kFieldCount> kKeys = {
    "ipv4", "hostname", "cost", "lat_ms", "loss_rate", "rx_bytes", "tx_bytes", "tunnel_proto", "nat_type", "version"};
using Row = std::array<std::string, kFieldCount>;

void addRow(PeerTable& table, Row& f, bool& versionFound) {
    auto text = [](std::string& v) { return (v.empty() || v == "-") ? std::string() : std::move(v); };
    ipc::Peer p;
    p.LatencyMs = atoiSafe(f[kLatency]);
    p.LossPct = atoiSafe(f[kLoss]);
    p.RxBytes = static_cast<uint64_t>(atoiSafe(f[kRxBytes]));
    p.TxBytes = static_cast<uint64_t>(atoiSafe(f[kTxBytes]));
    p.Direct = isDirectCost(f[kCost]);
    p.IsSelf = f[kCost] == "Local";
    if (!versionFound && !f[kVersion].empty() && f[kVersion] != "-") {
        table.coreVer = f[kVersion];
        versionFound = true;
    }
    p.IP = text(f[kIpv4]);
    p.Hostname = text(f[kHostname]);
    p.Tunnel = text(f[kTunnel]);
    p.NatType = text(f[kNatType]);
    if (p.IsSelf) {
        table.vip = std::move(p.IP);
        table.tunnel = std::move(p.Tunnel);
        return;
    }
    table.peers.push_back(std::move(p));
}

// One element of the array: an object of the known keys, or null (a row of empty values).
std::string parseRow(JsonScanner& in, Row& row) {
    const size_t start = in.pos();
    if (in.literal("null")) return {};
    if (in.peek() != '{') {
        if (auto e = in.skipValue(1); !e.empty()) return e;
        return std::string("json: cannot unmarshal ") + in.kindAt(start) + " into cliPeer";
    }
    in.consume('{');
    std::string value;
    return in.members(kKeys, [&](int field, bool apply) -> std::string {
        const size_t valueStart = in.pos();
        if (field < 0) return in.skipValue(2);
        if (in.literal("null")) return {};  // null leaves the value as it is
        if (in.peek() == '"') {
            if (auto e = in.string(value); !e.empty()) return e;
            if (apply) row[static_cast<size_t>(field)] = std::move(value);
            return {};
        }
        if (auto e = in.skipValue(2); !e.empty()) return e;
        return std::string("json: cannot unmarshal ") + in.kindAt(valueStart) + " into field " +
               std::string(kKeys[static_cast<size_t>(field)]) + " of type string";
    });
}

Result<PeerTable> decode(std::string_view text) {
    JsonScanner in(text);
    PeerTable table;
    in.ws();
    const size_t start = in.pos();
    if (in.literal("null")) {
        in.ws();
        if (!in.atEnd()) return Fail(in.syntaxError("after top-level value"));
        return table;
    }
    if (in.peek() != '[') {
        if (auto e = in.skipValue(0); !e.empty()) return Fail(e);
        in.ws();
        if (!in.atEnd()) return Fail(in.syntaxError("after top-level value"));
        return Fail(std::string("json: cannot unmarshal ") + in.kindAt(start) + " into []cliPeer");
    }
    in.consume('[');
    in.ws();
    bool versionFound = false;
    if (!in.consume(']')) {
        for (;;) {
            in.ws();
            Row row;
            if (auto e = parseRow(in, row); !e.empty()) return Fail(e);
            addRow(table, row, versionFound);
            in.ws();
            if (in.consume(',')) continue;
            if (in.consume(']')) break;
            return Fail(in.syntaxError("after array element"));
        }
    }
    in.ws();
    if (!in.atEnd()) return Fail(in.syntaxError("after top-level value"));
    return table;
}

}  // namespace

Result<PeerTable> DecodePeerTable(std::string_view output) {
    return decode(output);
}

}  // namespace brivel::svc
