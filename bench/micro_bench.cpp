// Micro-benchmarks, each beside the physical limit it is compared with in the same run:
// peer-table decode vs raw JSON parse, log lines vs raw write(), configuration save+load vs raw
// write+rename+read. (The status round trip has roundtrip_bench.)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "bench_support.h"
#include "common/json.h"
#include "ipc/codec.h"
#include "svc/config.h"
#include "svc/paths.h"
#include "svc/poller.h"

namespace brivel::bench {
namespace {

std::string peerTable(int rows) {
    std::string out = "[";
    for (int i = 0; i < rows; ++i) {
        if (i) out += ",";
        out += "{\"ipv4\":\"10.126." + std::to_string(i / 250) + "." + std::to_string(i % 250) +
               "\",\"hostname\":\"host-" + std::to_string(i) +
               "\",\"cost\":\"p2p\",\"lat_ms\":\"12.5 ms\",\"loss_rate\":\"0.5\",\"rx_bytes\":\"1048576\","
               "\"tx_bytes\":\"524288\",\"tunnel_proto\":\"udp\",\"nat_type\":\"FullCone\",\"version\":\"2.1.0\"}";
    }
    return out + "]";
}

void BM_PeerTableDecode(benchmark::State& state) {
    const std::string table = peerTable(10000);
    for (auto _ : state) {
        auto t = svc::DecodePeerTable(table);
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(table.size()));
}
BENCHMARK(BM_PeerTableDecode)->Unit(benchmark::kMillisecond);

void BM_PeerTableParseOnly(benchmark::State& state) {
    const std::string table = peerTable(10000);
    for (auto _ : state) {
        auto j = Json::parse(table);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(table.size()));
}
BENCHMARK(BM_PeerTableParseOnly)->Unit(benchmark::kMillisecond);

const std::string kLogLine = "[out] peer 10.126.0.7 cloud-gateway: tunnel quic established, latency 182 ms, loss 3.5%";

void BM_LoggerWrite(benchmark::State& state) {
    const std::string dir = ScratchDir();
    svc::Logger log(dir + "/core.log", svc::kLogMaxSize, svc::kLogKeep);
    for (auto _ : state) log.Write(kLogLine);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerWrite);

void BM_RawWrite(benchmark::State& state) {
    const std::string dir = ScratchDir();
    const int fd = ::open((dir + "/raw.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    // The same bytes per line as the logger writes: time stamp, space, message, line end.
    const std::string line = "2026-12-15 08:05:09 " + kLogLine + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawWrite);

void BM_ConfigSaveLoad(benchmark::State& state) {
    const std::string dir = ScratchDir();
    SetEnv("BRIVEL_DATA_ROOT", dir + "/Brivel");
    const ipc::Config cfg{"203.0.113.5", 11010, "bench-net", "bench-secret", "10.126.0.4", "quic"};
    for (auto _ : state) {
        if (!svc::SaveConfig(cfg)) state.SkipWithError("save failed");
        auto loaded = svc::LoadConfig();
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_ConfigSaveLoad);

void BM_RawSaveLoad(benchmark::State& state) {
    // What the same durability costs without any of our code: write a new file, flush it to the
    // disk, rename it over the old one, read it back.
    const std::string dir = ScratchDir();
    const std::string bytes =
        svc::EncodeConfigFile(ipc::Config{"203.0.113.5", 11010, "bench-net", "bench-secret", "10.126.0.4", "quic"});
    const std::string tmp = dir + "/config.json.tmp", target = dir + "/config.json";
    char buf[4096];
    for (auto _ : state) {
        ::unlink(tmp.c_str());
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        (void)!::write(fd, bytes.data(), bytes.size());
        ::fsync(fd);
        ::close(fd);
        ::rename(tmp.c_str(), target.c_str());
        const int rd = ::open(target.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(::read(rd, buf, sizeof buf));
        ::close(rd);
    }
}
BENCHMARK(BM_RawSaveLoad);

}  // namespace
}  // namespace brivel::bench

BENCHMARK_MAIN();
