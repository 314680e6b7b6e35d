// Developer tool: sends one request line to the service's pipe and prints the response line.
//   brivel-pipecall [--pipe NAME] [--token-file PATH] [--wait MS] METHOD [PARAMS-JSON]
// --wait: how long to wait for a free pipe instance (default 5000 ms).
// Used by scripts/demo and for poking at a running service; not shipped.
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/line_splitter.h"
#include "common/strings.h"
#include "ipc/codec.h"
#include "ipc/contract.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/locations.h"
#include "platform/pipe.h"
#include "tool_entry.h"

using namespace brivel;

int ToolMain(const std::vector<std::string>& args) {
    std::string pipe = platform::PipeName(ipc::kPipeName);
    std::string tokenFile;
    std::chrono::milliseconds wait(5000);
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--pipe" && i + 1 < args.size()) {
            pipe = args[++i];
        } else if (args[i] == "--token-file" && i + 1 < args.size()) {
            tokenFile = args[++i];
        } else if (args[i] == "--wait" && i + 1 < args.size()) {
            wait = std::chrono::milliseconds(std::atoll(args[++i].c_str()));
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.empty()) {
        platform::PrintErr(
            "usage: brivel-pipecall [--pipe NAME] [--token-file PATH] [--wait MS] METHOD [PARAMS-JSON]\n");
        return 2;
    }
    ipc::Request req{1, rest[0], "", rest.size() > 1 ? rest[1] : ""};
    if (!tokenFile.empty()) {
        auto t = platform::ReadWholeFile(tokenFile);
        if (!t) {
            platform::PrintErr("token: " + t.error().message + "\n");
            return 3;
        }
        req.Token = TrimSpaceCopy(*t);
    }
    auto conn = platform::Dial(pipe, wait);
    if (!conn) {
        platform::PrintErr("connect " + pipe + ": " + conn.error().message + "\n");
        return 4;
    }
    (*conn)->setDeadline(platform::Clock::now() + std::chrono::seconds(15));
    if (!(*conn)->writeAll(ipc::Encode(req) + "\n")) return 4;
    // The first line of the reply, however long; what arrived of it when the service hangs up early.
    LineSplitter lines(std::numeric_limits<size_t>::max(), 65536);
    std::optional<std::string> line;
    while (!line) {
        auto [buf, room] = lines.space();
        auto n = (*conn)->read(buf, room);
        if (!n || *n == 0) break;
        lines.commit(*n, [&](std::string_view l) {
            if (!line) line.emplace(l);
        });
    }
    if (!line && !lines.rest().empty()) line.emplace(lines.rest());
    platform::PrintOut(line.value_or("") + "\n");
    return line ? 0 : 4;
}
