// Stand-in network core: checks the command line the service builds, prints a few lines, runs
// until killed and publishes a simulated, lively peer table for the stand-in CLI.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/fs.h"
#include "standin_common.h"
#include "tool_entry.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/win32_util.h"
#endif

using namespace brivel;
using namespace brivel::standin;

namespace {

struct Options {
    std::string network, secret, dev, peer, protocol, vip;
    bool kcpProxy = false, dhcp = false;
};

// Parses the documented command line; an error text for anything else.
std::string parse(const std::vector<std::string>& args, Options& o) {
    std::map<std::string, std::string*> valued = {{"--network-name", &o.network},
                                                  {"--network-secret", &o.secret},
                                                  {"--dev-name", &o.dev},
                                                  {"-p", &o.peer},
                                                  {"--default-protocol", &o.protocol},
                                                  {"-i", &o.vip}};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--enable-kcp-proxy") {
            o.kcpProxy = true;
        } else if (a == "--dhcp") {
            o.dhcp = true;
        } else if (auto it = valued.find(a); it != valued.end()) {
            if (i + 1 >= args.size()) return "missing value for " + a;
            *it->second = args[++i];
        } else {
            return "unknown argument: " + a;
        }
    }
    if (o.network.empty()) return "--network-name is required";
    if (o.secret.empty()) return "--network-secret is required";
    if (o.peer.empty() || o.peer.find("://") == std::string::npos) return "-p needs a URL with a scheme";
    if (o.protocol.empty()) return "--default-protocol is required";
    if (o.dhcp == !o.vip.empty()) return "exactly one of -i and --dhcp is required";
    return {};
}

// One simulated peer. The texts go into the table unchanged; only the latency is turned into text,
// with a swing added.
struct SimPeer {
    const char* ip;
    const char* host;
    const char* cost;
    double latency;  // base, ms; < 0: no measurement
    const char* loss;
    const char* tunnel;
    const char* nat;
};

const SimPeer kPeers[] = {
    {"10.126.0.2", "office-nas", "p2p", 12, "0", "udp", "FullCone"},
    {"10.126.0.3", "dev-laptop", "relay", 96, "0", "tcp", "Symmetric"},
    {"10.126.0.7", "cloud-gateway", "p2p", 182, "3.5", "quic", "PortRestricted"},
    {"10.126.0.9", "home-pc", "relay-direct", -1, "0", "wg", "-"},
    {"10.126.0.12", "pixel-phone", "relay", 61, "0.4", "kcp", "Restricted"},
    {"10.126.0.21", "build-server", "Direct", 33, "0", "wss", "NoPAT"},
};

// Hashes the network name into an address, so the same network gets the same one at each start.
// The last part is 100 to 199, clear of the peers' addresses below: "a" gives 7 * 31 + 97 = 314,
// so 10.126.0.114.
std::string assignedVip(const std::string& network) {
    unsigned h = 7;
    for (char c : network) h = h * 31 + static_cast<unsigned char>(c);
    return "10.126.0." + std::to_string(100 + h % 100);
}

// STANDIN_CORE_SILENT: "1", or this core's process id: the core stops answering its query tool
// (a hung core), which the tool then reports; read at every publication, so it can end too.
bool silent() {
    const std::string knob = Knob("STANDIN_CORE_SILENT");
    return knob == "1" || knob == std::to_string(CurrentPid());
}

void publish(const Options& o, const std::string& vip, int64_t elapsedMs, bool withLocal) {
    const int64_t peers = KnobInt("STANDIN_CORE_PEERS", 5);
    const std::string tunnel = o.protocol == "tcp" && o.kcpProxy ? "kcp" : o.protocol;
    JsonWriter w;
    w.beginObject().key("pid").i64(CurrentPid()).key("answering").boolean(!silent()).key("rows").beginArray();
    auto row = [&](const std::string& ip, const std::string& host, const std::string& cost, const std::string& lat,
                   const std::string& loss, const std::string& rx, const std::string& tx, const std::string& proto,
                   const std::string& nat) {
        w.beginObject();
        w.key("ipv4").str(ip).key("hostname").str(host).key("cost").str(cost).key("lat_ms").str(lat);
        w.key("loss_rate").str(loss).key("rx_bytes").str(rx).key("tx_bytes").str(tx);
        w.key("tunnel_proto").str(proto).key("nat_type").str(nat).key("version").str("2.1.0-standin");
        w.endObject();
    };
    if (withLocal) row(vip, "this-pc", "Local", "-", "-", "-", "-", tunnel, "FullCone");
    const double t = static_cast<double>(elapsedMs) / 1000.0;
    for (int64_t i = 0; i < peers; ++i) {
        const SimPeer& p = kPeers[i % (sizeof kPeers / sizeof kPeers[0])];
        std::string ip = p.ip;
        if (i >= 6) ip = "10.126.1." + std::to_string(i);
        char lat[32] = "-";
        if (p.latency >= 0)
            snprintf(lat, sizeof lat, "%.1f ms", p.latency + 4 * std::sin(t / 3 + static_cast<double>(i)));
        const auto bytes = [&](double rate) {
            return std::to_string(static_cast<uint64_t>(rate * (t + 10) * (i + 1)));
        };
        row(ip, p.host, p.cost, lat, p.loss, bytes(5120), bytes(2048), p.tunnel, p.nat);
    }
    w.endArray().endObject();
    const std::string path = StatePath();
    const std::string tmp = path + "." + std::to_string(CurrentPid()) + ".tmp";
    if (platform::WriteNewFile(tmp, w.text(), platform::Protection::Inherited)) {
        if (!platform::RenameReplace(tmp, path))
            brivel::IgnoreError(platform::RemoveFile(tmp), "a stray temporary file only");
    }
}

#ifdef _WIN32
// For tests of how the service starts its children: the descriptor of the pipe this process
// writes its output to, whether it runs inside a job, and whether it could start a child outside it.
void reportSelf() {
    std::string sd = "unknown";
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (GetSecurityInfo(GetStdHandle(STD_OUTPUT_HANDLE), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &raw) == ERROR_SUCCESS) {
        const win32::UniqueLocal holdRaw(raw);
        wchar_t* text = nullptr;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                                 nullptr)) {
            const win32::UniqueLocal holdText(text);
            sd = win32::Narrow(text);
        }
    }
    BOOL inJob = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &inJob);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" --standin-exit-at-once";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string breakaway = "denied";
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB | CREATE_SUSPENDED,
                       nullptr, nullptr, &si, &pi)) {
        const win32::UniqueHandle process(pi.hProcess), thread(pi.hThread);
        breakaway = "allowed";
        TerminateProcess(process.get(), 0);
    }
    WriteLine(false, "self: stdout-sd=" + sd + " in-job=" + (inJob ? "1" : "0") + " breakaway=" + breakaway + "\n");
}
#endif

}  // namespace

int ToolMain(const std::vector<std::string>& args) {
    ReportConsole("brivel-core");
#ifdef _WIN32
    if (Knob("STANDIN_CORE_REPORT_SELF") == "1") reportSelf();
#endif
    if (const std::string argvFile = Knob("STANDIN_CORE_ARGV_FILE"); !argvFile.empty()) {
        JsonWriter w;
        w.beginArray();
        for (const auto& a : args) w.str(a);
        w.endArray();
        brivel::IgnoreError(platform::WriteNewFile(argvFile, w.text(), platform::Protection::Inherited),
                            "the test that asked for it fails on the missing file");
    }
    Options o;
    if (const std::string err = parse(args, o); !err.empty()) {
        WriteLine(true, "brivel-core: " + err + "\n");
        return 1;
    }
    const std::string vip = o.vip.empty() ? assignedVip(o.network) : o.vip;
    WriteLine(false, "brivel-core stand-in 2.1.0 starting, network " + o.network + "\n");
    WriteLine(false, "connecting to " + o.peer + " (" + o.protocol + (o.kcpProxy ? ", kcp proxy" : "") + ")\r\n");
    WriteLine(true, "warning: running as a stand-in, no real tunnel device\n");

    if (const int64_t n = KnobInt("STANDIN_CORE_LINE_BYTES", 0); n > 0) {
        WriteLine(false, std::string(static_cast<size_t>(n), 'x') + "\n");
        WriteLine(false, "after-long-line\n");
    }
    if (const int64_t n = KnobInt("STANDIN_CORE_FLOOD_BYTES", 0); n > 0) {
        const std::string line = std::string(1023, 'f') + "\n";
        for (int64_t done = 0; done < n; done += 1024) std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        WriteLine(false, "flood-done\n");
    }

    const int64_t exitAfter = KnobInt("STANDIN_CORE_EXIT_AFTER_MS", -1);
    const int64_t exitCode = KnobInt("STANDIN_CORE_EXIT_CODE", 1);
    const int64_t localDelay = KnobInt("STANDIN_CORE_LOCAL_DELAY_MS", 800);
    const int64_t start = NowMs();
    bool announced = false;
    for (;;) {
        const int64_t elapsed = NowMs() - start;
        if (exitAfter >= 0 && elapsed >= exitAfter) {
            WriteLine(true, "brivel-core: exiting with code " + std::to_string(exitCode) + " as asked\n");
            return static_cast<int>(exitCode);
        }
        const bool withLocal = localDelay >= 0 && elapsed >= localDelay;
        if (withLocal && !announced) {
            WriteLine(false, "virtual ip " + vip + " ready\n");
            announced = true;
        }
        publish(o, vip, elapsed, withLocal);
        SleepMs(exitAfter >= 0 ? std::min<int64_t>(200, std::max<int64_t>(1, exitAfter - elapsed)) : 200);
    }
}
