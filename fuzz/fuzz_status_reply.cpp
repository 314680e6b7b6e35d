// The client's one-pass status reply decoder against the general one on the same bytes: the same
// lines accepted, the same records, the same refusals of the service passed on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json.h"
#include "duplicate_keys.h"
#include "ipc/codec.h"
#include "ipcclient/client.h"
#include "ipcclient/status_reply.h"

namespace {

using namespace brivel;

void fail(const char* what, std::string_view text) {
    fprintf(stderr, "status reply: %s\n", what);
    fwrite(text.data(), 1, text.size(), stderr);
    fputc('\n', stderr);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto scanned = ipcclient::DecodeStatusReply(text);
    if (fuzzing::HasDuplicateKeys(text)) return 0;
    ipc::Status tree;
    auto general = ipcclient::DecodeReply(text, [&tree](const Json& v) { return ipc::Decode(v, tree); });
    if (bool(scanned) != bool(general))
        fail(scanned ? "accepted what the tree decoder refuses" : "refused what the tree decoder reads", text);
    if (!scanned) {
        // Which of several wrong members is named may differ; whether the line is a reply may not.
        const bool notReply = scanned.error().message == "响应不是合法 JSON";
        if (notReply != (general.error().message == "响应不是合法 JSON"))
            fail("told a reply from a non-reply otherwise", text);
        return 0;
    }
    if (ipc::Encode(*scanned) != ipc::Encode(tree)) fail("records differ", text);
    return 0;
}
