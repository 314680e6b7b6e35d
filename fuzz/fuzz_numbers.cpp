// Text the service and the client turn into numbers: the CLI's table cells (atoiSafe) and the
// addresses the user types (SplitHostPort).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ipcclient/client.h"
#include "svc/poller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brivel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)svc::atoiSafe(text);
    auto [host, port] = ipcclient::SplitHostPort(text, 11010);
    if (host.size() > text.size()) {
        fprintf(stderr, "host longer than the address it came from\n");
        abort();
    }
    (void)port;
    return 0;
}
