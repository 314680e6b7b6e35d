// The client's status fetch against the physical limit: decoding a status reply of N peers into
// the records, against one nlohmann parse of the same bytes, in alternating blocks in one process.
// Also the memory the decoded records hold, against the reply's size. Prints, per N given:
//   "tree_us N T" (the general path) "decode_us N T" "parse_us N T" "ratio N median worst" "held_ratio N R"
// Arguments: [blocks] [peer counts...] (default 5 blocks, 1000 and 20000 peers); or 0 and a row
// count for the poller's figure (see poll).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <malloc.h>
#endif

#include "common/json.h"
#include "ipc/codec.h"
#include "ipcclient/client.h"
#include "ipcclient/status_reply.h"
#include "svc/poller.h"

using namespace brivel;

namespace {

std::string statusReply(int peers) {
    ipc::Status s;
    s.SvcVersion = "1.0.0";
    s.State = ipc::kStateConnected;
    s.Since = "2027-01-03T10:00:00+08:00";
    s.Core = {true, 4242, "2.1.0", 0};
    s.Net.VIP = "10.126.0.4";
    s.Net.Tunnel = "udp";
    auto list = std::make_shared<ipc::PeerList>();
    for (int i = 0; i < peers; ++i) {
        list->push_back({"10.126." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                         "host-" + std::to_string(i) + ".mesh.example", 12 + i % 200, i % 7, "udp",
                         1048576ull * static_cast<uint64_t>(i), 524288ull * static_cast<uint64_t>(i), i % 3 != 0,
                         "FullCone", false});
    }
    s.Net.Peers = std::move(list);
    s.DataAgeSec = 1;
    ipc::Response r;
    r.ID = 1;
    r.OK = true;
    r.Result = ipc::Encode(s);
    return ipc::Encode(r);
}

double nowUs() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Bytes in use in the process's heaps (the working set would not show memory the heap reuses).
size_t heldBytes() {
#ifdef _WIN32
    HANDLE heaps[64];
    const DWORD n = GetProcessHeaps(64, heaps);
    size_t used = 0;
    for (DWORD i = 0; i < n && i < 64; ++i) {
        PROCESS_HEAP_ENTRY e{};
        HeapLock(heaps[i]);
        while (HeapWalk(heaps[i], &e)) {
            if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) used += e.cbData;
        }
        HeapUnlock(heaps[i]);
    }
    return used;
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // the arena and the blocks mapped on their own (large ones)
#endif
}

template <class F>
double timeBlock(int reps, F&& f) {
    const double t0 = nowUs();
    for (int i = 0; i < reps; ++i) f();
    return (nowUs() - t0) / reps;
}

void measure(int peers, int blocks) {
    const std::string line = statusReply(peers);
    const int reps = std::max(3, 2000000 / static_cast<int>(line.size()));
    volatile size_t sink = 0;
    // What a fetch holds while the window takes the rows: the line and the records. Measured
    // before the timing, which leaves freed memory behind that the heap would reuse.
    const size_t before = heldBytes();
    {
        std::string held = line;
        auto st = ipcclient::DecodeStatusReply(held);
        const size_t after = heldBytes();
        std::printf("held_ratio %d %.2f\n", peers,
                    static_cast<double>(after > before ? after - before : 0) / static_cast<double>(line.size()));
        sink = sink + (st ? 1 : 0);
    }
    auto decode = [&] {
        auto st = ipcclient::DecodeStatusReply(line);
        if (!st || !st->Net.Peers) std::abort();
        sink = sink + st->Net.Peers->size();
    };
    auto parse = [&] {
        auto j = Json::parse(line);
        sink = sink + j.size();
    };
    // The general path, once, for the record: the reply through document trees.
    auto tree = [&] {
        ipc::Status st;
        if (!ipcclient::DecodeReply(line, [&st](const Json& v) { return ipc::Decode(v, st); })) std::abort();
        sink = sink + (st.Net.Peers ? st.Net.Peers->size() : 0);
    };
    decode(), parse();  // warm
    std::printf("tree_us %d %.0f\n", peers, timeBlock(std::max(1, reps / 2), tree));
    std::vector<double> ratios;
    double dSum = 0, pSum = 0;
    for (int b = 0; b < blocks; ++b) {
        const double d = timeBlock(reps, decode);
        const double p = timeBlock(reps, parse);
        dSum += d, pSum += p;
        ratios.push_back(d / p);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("decode_us %d %.0f\n", peers, dSum / blocks);
    std::printf("parse_us %d %.0f\n", peers, pSum / blocks);
    std::printf("ratio %d %.2f %.2f\n", peers, ratios[ratios.size() / 2], ratios.back());
}

}  // namespace

namespace {

// The poller's side of a large mesh: the tool's table of N rows decoded, with the memory the poll
// holds at its peak (the text and the rows made of it). "poll_ms N T" "poll_text_mib N M"
// "poll_rows_mib N M".
int poll(int rows) {
    std::string out = "[";
    for (int i = 0; i < rows; ++i) {
        if (i) out += ",";
        out += "{\"ipv4\":\"10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
               std::to_string(i % 256) + "\",\"hostname\":\"host-" + std::to_string(i) +
               ".mesh.example\",\"cost\":\"p2p\",\"lat_ms\":\"12.5 ms\",\"loss_rate\":\"0.5\",\"rx_bytes\":"
               "\"1048576\",\"tx_bytes\":\"524288\",\"tunnel_proto\":\"udp\",\"nat_type\":\"FullCone\","
               "\"version\":\"2.1.0\"}";
    }
    out += "]";
    if (out.size() > svc::kCliOutputLimit) {
        std::printf("poll_over_limit %d\n", rows);
        return 0;
    }
    const size_t before = heldBytes();
    const double t0 = nowUs();
    auto table = svc::DecodePeerTable(out);
    const double t1 = nowUs();
    if (!table || table->peers.size() != static_cast<size_t>(rows)) std::abort();
    const size_t after = heldBytes();
    std::printf("poll_ms %d %.1f\n", rows, (t1 - t0) / 1000);
    std::printf("poll_text_mib %d %.1f\n", rows, static_cast<double>(out.size()) / (1 << 20));
    std::printf("poll_rows_mib %d %.1f\n", rows, static_cast<double>(after > before ? after - before : 0) / (1 << 20));
    return 0;
}

int run(const std::vector<int>& args) {
    if (args.size() == 2 && args[0] == 0) return poll(args[1]);  // "0 N": the poller's table of N rows
    const int blocks = args.empty() ? 5 : args[0];
    std::vector<int> counts(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    if (counts.empty()) counts = {1000, 20000};
    if (blocks < 1) {
        std::fprintf(stderr, "usage: decode_bench [blocks] [peer counts...]\n");
        return 2;
    }
    for (int n : counts) measure(n, blocks);
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<int> args;
    for (int i = 1; i < argc; ++i) args.push_back(_wtoi(argv[i]));
    return run(args);
}
#else
int main(int argc, char** argv) {
    std::vector<int> args;
    for (int i = 1; i < argc; ++i) args.push_back(std::atoi(argv[i]));
    return run(args);
}
#endif
