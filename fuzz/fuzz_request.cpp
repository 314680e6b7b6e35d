// Request lines through the pipe server's framing, decoding and dispatch, with the core, the
// peer source and the store in memory. Every complete line must be answered by exactly one line
// of well-formed JSON, and a stored secret must never come back in the clear.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/strings.h"
#include "duplicate_keys.h"
#include "ipc/codec.h"
#include "support/memory_conn.h"
#include "support/service_fakes.h"
#include "svc/ipcserver.h"
#include "version.h"

namespace {

using namespace brivel;

// The token the seed corpus carries, so privileged paths are reached from the start.
const std::string kToken(48, 'a');
// A secret the store holds at the start of every input: long enough that its middle never
// shows in a masked copy.
const std::string kStoredSecret = "stored-secret-Qx7Lm2Vb";

struct World {
    std::filesystem::path dir;
    std::unique_ptr<svc::Logger> coreLog, svcLog;
    testing::FakeCore core;
    testing::FakePeers peers;
    testing::MemoryStore store;
    svc::StateHolder state{ipc::kStateDisconnected};
    std::unique_ptr<svc::ServiceApi> api;
    std::unique_ptr<svc::Server> server;

    World() {
        // In the temporary folder, fresh for every run (never in a source tree the fuzzer happens
        // to be started from).
        dir = std::filesystem::temp_directory_path() / "brivel-fuzz-request";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        coreLog = std::make_unique<svc::Logger>((dir / "core.log").string(), svc::kLogMaxSize, svc::kLogKeep);
        svcLog = std::make_unique<svc::Logger>((dir / "svc.log").string(), svc::kLogMaxSize, svc::kLogKeep);
        api = std::make_unique<svc::ServiceApi>(core, peers, *coreLog, *svcLog, store, kToken, brivel::kVersion, state);
        server = std::make_unique<svc::Server>(*api, *svcLog, "unused");
    }
};

World& world() {
    static World* w = new World();  // lives for the process; the fuzzer never returns normally
    return *w;
}

void check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "property broken: %s\n", what);
        abort();
    }
}

size_t completeLines(std::string_view in) {
    size_t n = 0;
    std::string_view rest = in;
    for (size_t nl; (nl = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(nl + 1)) {
        if (!TrimSpace(rest.substr(0, nl)).empty()) ++n;
    }
    if (!TrimSpace(rest).empty()) ++n;  // the last line without its line feed is answered too
    return n;
}

}  // namespace

// The server's one-pass request decoder must read every line exactly as the general decoder does.
void compareDecoders(std::string_view line) {
    if (fuzzing::HasDuplicateKeys(line)) return;
    ipc::Request fast, slow;
    const bool fastOk = ipc::DecodeRequestLine(line, fast).has_value();
    const bool slowOk = ipc::DecodeText(line, slow).has_value();
    check(fastOk == slowOk, "both decoders accept the same lines");
    if (!fastOk) return;
    check(fast.ID == slow.ID && fast.Method == slow.Method && fast.Token == slow.Token, "both decoders agree");
    // Params are kept raw by one and re-encoded by the other: compare them as values.
    if (fast.Params.empty() || slow.Params.empty()) {
        check(fast.Params.empty() == slow.Params.empty(), "both decoders see params");
    } else {
        auto a = ParseJson(fast.Params), b = ParseJson(slow.Params);
        check(a && b && *a == *b, "params decode to the same value");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    w.core.starts.clear();
    w.store.cfg = svc::DefaultConfig();
    w.store.cfg.Secret = kStoredSecret;
    w.state.Set(ipc::kStateDisconnected);

    // The first byte picks how the stream arrives: in pieces of 1 to 256 bytes.
    const size_t chunk = size > 0 ? size_t{data[0]} + 1 : 1;
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.find('\n') == std::string::npos) compareDecoders(TrimSpace(input));
    testing::MemoryConn conn(input, chunk);
    w.server->handle(conn);

    // One answer per non-blank line, unless a line went over the limit (then the connection
    // closes early, which only the fuzzer's size cap keeps out of reach).
    size_t answers = 0;
    std::string_view out = conn.output;
    for (size_t nl; (nl = out.find('\n')) != std::string_view::npos; out.remove_prefix(nl + 1)) {
        auto j = ParseJson(out.substr(0, nl));
        check(j.has_value() && j->is_object() && j->contains("ok") && (*j)["ok"].is_boolean(),
              "answer is a JSON object with ok");
        ++answers;
    }
    check(out.empty(), "every answer ends with a line feed");
    check(answers == completeLines(input), "one answer per request line");

    // The secret stored before this input never comes back whole. (A secret the input itself
    // set may legitimately come back masked; its clear text is the input's own.)
    check(conn.output.find(kStoredSecret) == std::string::npos || input.find(kStoredSecret) != std::string::npos,
          "stored secret not echoed");
    return 0;
}
