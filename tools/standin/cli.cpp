// Stand-in query tool: "-o json peer" prints the stand-in core's table as a JSON array of texts.
// Knob STANDIN_CLI_MODE scripts the failures the service must survive.
#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "platform/fs.h"
#include "standin_common.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win32_util.h"
#endif

using namespace brivel;
using namespace brivel::standin;

namespace {

int run(const std::vector<std::string>& args) {
    ReportConsole("brivel-cli");
    if (args != std::vector<std::string>{"-o", "json", "peer"}) {
        WriteLine(true, "usage: brivel-cli -o json peer\n");
        return 2;
    }
    const std::string mode = Knob("STANDIN_CLI_MODE", "normal");
    if (mode == "hang") {
        for (;;) SleepMs(1000);
    }
    if (mode == "fail") return static_cast<int>(KnobInt("STANDIN_CLI_EXIT_CODE", 3));
    if (mode == "empty") return 0;
    if (mode == "malformed") {
        WriteLine(false, "[{\"ipv4\": \"10.126.0.2\", oops\n");
        return 0;
    }
    if (mode == "numbers") {
        WriteLine(false, "[{\"ipv4\":\"10.126.0.2\",\"cost\":\"p2p\",\"lat_ms\":12}]\n");
        return 0;
    }
    if (mode == "huge") {
        const int64_t total = KnobInt("STANDIN_CLI_HUGE_BYTES", 100ll * 1024 * 1024);
        const std::string chunk(1 << 16, ' ');
        std::fputs("[", stdout);
        for (int64_t done = 0; done < total; done += static_cast<int64_t>(chunk.size())) {
            std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        }
        std::fputs("]\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    auto text = platform::ReadWholeFile(StatePath());
    if (!text) {
        WriteLine(true, "brivel-cli: no running core\n");
        return 1;
    }
    auto parsed = ParseJson(*text);
    if (!parsed || !parsed->is_object() || !parsed->contains("pid") || !(*parsed)["pid"].is_number_unsigned() ||
        !ProcessAlive(static_cast<uint32_t>((*parsed)["pid"].get<uint64_t>()))) {
        WriteLine(true, "brivel-cli: no running core\n");
        return 1;
    }
    WriteLine(false, DumpJson((*parsed)["rows"]) + "\n");
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    // Bytes exactly as written: no CR added before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(win32::Narrow(argv[i]));
    return run(args);
}
#else
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
