// The status round trip against the physical limit: the real service and a server that answers
// every line with a fixed status of the same size, over the same transport (a Unix socket natively,
// a named pipe in the Windows build), timed in alternating blocks on two open connections.
// Prints server_us, echo_us, ratio and reply_bytes. Arguments: [pairs] [round trips per block]
// [peers in the status: 0 for an idle service].
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "common/strings.h"
#include "platform/system.h"

using namespace brivel;
using namespace brivel::bench;

namespace {

std::string endpoint(const char* what) {
#ifdef _WIN32
    uint8_t r[4] = {};
    IgnoreError(platform::RandomBytes(r, 4), "one run at a time: the name need not be secret");
    return std::string("\\\\.\\pipe\\brivel-bench-") + what + "-" + HexLower(r, 4);
#else
    return ScratchDir() + "/" + what + ".sock";
#endif
}

}  // namespace

namespace {

int run(int pairs, int perBlock, int peers) {
    if (pairs < 1 || perBlock < 1) {
        std::fprintf(stderr, "usage: roundtrip_bench [pairs] [round trips per block]\n");
        return 2;
    }
    const std::string statusLine = "{\"id\":1,\"method\":\"status\"}\n";
    const std::string svcName = endpoint("svc"), echoName = endpoint("echo");
    SplitProcessors processors;
    RealService svc(svcName, peers);
    // The echo answers with the very bytes the service answers with.
    std::string reply = StatusReply();
    if (peers > 0) {
        LineClient probe(svcName);
        reply = probe.fetch(statusLine);
        if (reply.empty()) return 1;
    }
    EchoServer echo(echoName, reply);
    processors.becomeClient();
    LineClient toService(svcName), toEcho(echoName);
    for (int i = 0; i < (peers > 100 ? 5 : 200); ++i) {  // warm up both
        if (!toService.roundTrip(statusLine) || !toEcho.roundTrip(statusLine)) return 1;
    }
    const RoundTripComparison c = CompareRoundTrips(toService, toEcho, statusLine, pairs, perBlock);
    std::printf("server_us %.2f\necho_us %.2f\nratio %.3f\nreply_bytes %zu\n", c.firstMicros, c.secondMicros, c.ratio,
                reply.size());
    std::fflush(stdout);
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    const int defaultPerBlock = 100;  // a round trip under Wine takes about ten times as long
    return run(argc > 1 ? _wtoi(argv[1]) : 40, argc > 2 ? _wtoi(argv[2]) : defaultPerBlock,
               argc > 3 ? _wtoi(argv[3]) : 0);
}
#else
int main(int argc, char** argv) {
    return run(argc > 1 ? std::atoi(argv[1]) : 40, argc > 2 ? std::atoi(argv[2]) : 500,
               argc > 3 ? std::atoi(argv[3]) : 0);
}
#endif
