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

constexpr std::array<const char*, 10> kKeys = {"ipv4",      "hostname", "cost",        "lat_ms",   "loss_rate",
                                               "rx_bytes",  "tx_bytes", "tunnel_proto", "nat_type", "version"};

// Which of the known keys a key names: an exact match first, then one without regard to case.
int fieldOf(const std::string& key, bool& exact) {
    for (size_t i = 0; i < kKeys.size(); ++i) {
        if (key == kKeys[i]) {
            exact = true;
            return static_cast<int>(i);
        }
    }
    exact = false;
    for (size_t i = 0; i < kKeys.size(); ++i) {
        if (EqualFoldAscii(key, kKeys[i])) return static_cast<int>(i);
    }
    return -1;
}

void addRow(PeerTable& table, std::array<std::string, 10>& f, bool& versionFound) {
    auto text = [](std::string& v) { return (v.empty() || v == "-") ? std::string() : std::move(v); };
    ipc::Peer p;
    p.LatencyMs = atoiSafe(f[3]);
    p.LossPct = atoiSafe(f[4]);
    p.RxBytes = static_cast<uint64_t>(atoiSafe(f[5]));
    p.TxBytes = static_cast<uint64_t>(atoiSafe(f[6]));
    p.Direct = isDirectCost(f[2]);
    p.IsSelf = f[2] == "Local";
    if (!versionFound && !f[9].empty() && f[9] != "-") {
        table.coreVer = f[9];
        versionFound = true;
    }
    p.IP = text(f[0]);
    p.Hostname = text(f[1]);
    p.Tunnel = text(f[7]);
    p.NatType = text(f[8]);
    if (p.IsSelf) {
        table.vip = std::move(p.IP);
        table.tunnel = std::move(p.Tunnel);
        return;
    }
    table.peers.push_back(std::move(p));
}

// One element of the array: an object of the known keys, or null (a row of empty values).
std::string parseRow(JsonScanner& in, std::array<std::string, 10>& row) {
    const size_t start = in.pos();
    if (in.literal("null")) return {};
    if (in.peek() != '{') {
        if (auto e = in.skipValue(1); !e.empty()) return e;
        return std::string("json: cannot unmarshal ") + in.kindAt(start) + " into cliPeer";
    }
    in.consume('{');
    std::array<bool, 10> exact{};
    in.ws();
    if (in.consume('}')) return {};
    std::string key, value;
    for (;;) {
        in.ws();
        if (in.peek() != '"') return in.syntaxError("looking for beginning of object key string");
        if (auto e = in.string(key); !e.empty()) return e;
        in.ws();
        if (!in.consume(':')) return in.syntaxError("after object key");
        in.ws();
        bool isExact = false;
        const int field = fieldOf(key, isExact);
        const size_t valueStart = in.pos();
        if (field < 0) {
            if (auto e = in.skipValue(2); !e.empty()) return e;
        } else if (in.literal("null")) {
            // null leaves the value as it is
        } else if (in.peek() == '"') {
            if (auto e = in.string(value); !e.empty()) return e;
            // A case-insensitive match does not replace what an exact one set.
            if (isExact || !exact[field]) {
                row[field] = std::move(value);
                exact[field] = exact[field] || isExact;
            }
        } else {
            if (auto e = in.skipValue(2); !e.empty()) return e;
            return std::string("json: cannot unmarshal ") + in.kindAt(valueStart) + " into field " + kKeys[field] +
                   " of type string";
        }
        in.ws();
        if (in.consume(',')) continue;
        if (in.consume('}')) return {};
        return in.syntaxError("after object key:value pair");
    }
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
            std::array<std::string, 10> row;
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
