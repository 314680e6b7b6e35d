// The CLI's peer table (`-o json peer`) as the poller decodes it in one pass, checked against an
// obvious decoder built on the general JSON parser: whenever that one reads the text as a table,
// both must give the same rows, address, tunnel and version.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "common/strings.h"
#include "duplicate_keys.h"
#include "svc/poller.h"

namespace {

using namespace brivel;

constexpr std::array<const char*, 10> kKeys = {"ipv4",     "hostname", "cost",         "lat_ms",   "loss_rate",
                                               "rx_bytes", "tx_bytes", "tunnel_proto", "nat_type", "version"};

// The table as the general parser sees it; nothing when the text is not a table, or when it
// relies on the document order of keys that differ only in case (the tree does not keep it).
std::optional<svc::PeerTable> reference(std::string_view text) {
    auto doc = ParseJson(text);
    if (!doc) return std::nullopt;
    svc::PeerTable table;
    if (doc->is_null()) return table;
    if (!doc->is_array()) return std::nullopt;
    bool versionFound = false;
    for (const Json& row : *doc) {
        std::array<std::string, 10> f;
        if (!row.is_null()) {
            if (!row.is_object()) return std::nullopt;
            for (size_t k = 0; k < kKeys.size(); ++k) {
                const Json* exact = nullptr;
                std::vector<const Json*> folded;
                for (auto it = row.begin(); it != row.end(); ++it) {
                    if (it.key() == kKeys[k]) exact = &it.value();
                    else if (EqualFoldAscii(it.key(), kKeys[k])) folded.push_back(&it.value());
                }
                for (const Json* v : folded) {
                    if (!v->is_string() && !v->is_null()) return std::nullopt;
                }
                if (exact && !exact->is_string() && !exact->is_null()) return std::nullopt;
                const Json* v = exact;
                if (!v) {
                    if (folded.size() > 1) return std::nullopt;
                    if (folded.size() == 1) v = folded[0];
                }
                if (v && v->is_string()) f[k] = v->get<std::string>();
            }
        }
        auto text = [](const std::string& s) { return (s.empty() || s == "-") ? std::string() : s; };
        ipc::Peer p;
        p.IP = text(f[0]);
        p.Hostname = text(f[1]);
        p.LatencyMs = svc::atoiSafe(f[3]);
        p.LossPct = svc::atoiSafe(f[4]);
        p.RxBytes = static_cast<uint64_t>(svc::atoiSafe(f[5]));
        p.TxBytes = static_cast<uint64_t>(svc::atoiSafe(f[6]));
        p.Tunnel = text(f[7]);
        p.NatType = text(f[8]);
        p.Direct = svc::isDirectCost(f[2]);
        p.IsSelf = f[2] == "Local";
        if (!versionFound && !f[9].empty() && f[9] != "-") {
            table.coreVer = f[9];
            versionFound = true;
        }
        if (p.IsSelf) {
            table.vip = p.IP;
            table.tunnel = p.Tunnel;
        } else {
            table.peers.push_back(p);
        }
    }
    return table;
}

void fail(const char* what) {
    fprintf(stderr, "peer table: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto table = svc::DecodePeerTable(text);
    for (const auto& p : table ? table->peers : ipc::PeerList{}) {
        if (p.IsSelf) fail("the local row was listed as a peer");
    }
    if (fuzzing::HasDuplicateKeys(text)) return 0;
    const auto expected = reference(text);
    if (!expected) return 0;
    if (!table) fail("a table the general parser reads was rejected");
    if (table->peers != expected->peers) fail("rows differ");
    if (table->vip != expected->vip || table->tunnel != expected->tunnel || table->coreVer != expected->coreVer) {
        fail("address, tunnel or version differ");
    }
    return 0;
}
