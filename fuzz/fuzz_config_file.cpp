// The config.json decoder. Whatever it accepts must survive a write and a read unchanged, since
// the service saves what it loaded; and a controller that passes validation must reach the core's
// URL as its host, whole, with the configured port after it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/strings.h"
#include "svc/config.h"
#include "svc/core_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brivel;
    auto cfg = svc::DecodeConfigFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!cfg) return 0;
    const std::string file = svc::EncodeConfigFile(*cfg);
    auto again = svc::DecodeConfigFile(file);
    if (!again || !(*again == *cfg) || svc::EncodeConfigFile(*again) != file) {
        fprintf(stderr, "config does not survive a save and a load:\n%s\n", file.c_str());
        abort();
    }
    if (svc::Validate(*cfg)) {
        const std::string url = svc::normalizePeer(cfg->Controller, cfg->Port, "tcp");
        if (url != "tcp://" + TrimSpaceCopy(cfg->Controller) + ":" + std::to_string(cfg->Port)) {
            fprintf(stderr, "an accepted controller is not the URL's host:\n%s\n%s\n", file.c_str(), url.c_str());
            abort();
        }
    }
    return 0;
}
