// Both programs' command lines. The input is split into arguments at NUL bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "BrivelClient/options.h"
#include "BrivelSvc/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brivel;
    std::vector<std::string> args;
    std::string cur;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    if (!cur.empty()) args.push_back(std::move(cur));

    FlagSet svcFlags("BrivelSvc.exe");
    svc::DefineServiceOptions(svcFlags);
    if (svcFlags.Parse(args) == FlagSet::Outcome::Ok) {
        (void)svcFlags.GetBool("install");
        (void)svcFlags.GetBool("uninstall");
        (void)svcFlags.GetBool("console");
    }
    (void)svcFlags.Usage();

    FlagSet clientFlags("BrivelClient.exe");
    ui::DefineClientOptions(clientFlags);
    if (clientFlags.Parse(args) == FlagSet::Outcome::Ok) {
        (void)clientFlags.GetString("op");
        (void)clientFlags.GetString("payload");
        (void)clientFlags.GetBool("startup");
    }
    (void)clientFlags.Usage();
    return 0;
}
