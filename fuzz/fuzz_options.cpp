// Both programs' command lines. The input is split into arguments at NUL bytes.
#include <cstdint>
#include <initializer_list>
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

    // Each program's options, parsed as that program does; every value is read back afterwards.
    auto exercise = [&](const char* program, void (*define)(FlagSet&), std::initializer_list<const char*> bools,
                        std::initializer_list<const char*> texts) {
        FlagSet flags(program);
        define(flags);
        if (flags.Parse(args) == FlagSet::Outcome::Ok) {
            for (const char* name : bools) (void)flags.GetBool(name);
            for (const char* name : texts) (void)flags.GetString(name);
        }
        (void)flags.Usage();
    };
    exercise("BrivelSvc.exe", svc::DefineServiceOptions, {"install", "uninstall", "console"}, {});
    exercise("BrivelClient.exe", ui::DefineClientOptions, {"startup"}, {"op", "payload", "payload-pipe"});
    return 0;
}
