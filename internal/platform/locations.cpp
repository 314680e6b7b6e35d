// The data root and the pipe, from the known folder and the test overrides.
#include "platform/locations.h"

#include "common/keyed_memo.h"
#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/system.h"

namespace brivel::platform {

std::string DataRoot() {
    // Every status request asks (for the configuration's path). The answer depends only on the
    // variable, which tests set, and on ProgramData, which stays where it is while a program runs;
    // the last answer is kept with the variable's value, so asking again costs a look at the
    // environment instead of a folder query (Windows) and a path cleaning.
    static KeyedMemo* const memo = new KeyedMemo;
    std::string variable = TestOverride(kDataRootEnv);
    if (auto known = memo->find(variable)) return *known;
    std::string root;
    if (!variable.empty()) {
        root = CleanPath(variable);
    } else {
        const std::string programData = KnownFolderPath(KnownFolder::ProgramData);
        root = JoinPath({programData, kDataFolderName});
        if (programData.empty()) return root;  // not kept: the next call asks the system again
    }
    memo->keep(std::move(variable), root);
    return root;
}

std::string PipeName(std::string_view servicePipe) {
    std::string name = TestOverride(kPipeNameEnv);
#ifdef _WIN32
    constexpr std::string_view kPipePrefix = R"(\\.\pipe\)";
    if (name.size() > kPipePrefix.size() && EqualFoldAscii(name.substr(0, kPipePrefix.size()), kPipePrefix))
        return name;
    return std::string(servicePipe);
#else
    return name.empty() ? std::string(servicePipe) : name;
#endif
}

std::vector<std::string> IgnoredOverrideNotes() {
    // Asked here, not through DataRoot: finding the data root may load the shell's library, which
    // the window's start does without.
    for (const char* name : {kDataRootEnv, kPipeNameEnv}) (void)TestOverride(name);
    std::vector<std::string> lines;
    for (const std::string& name : TakeIgnoredOverrides())
        lines.push_back("本机未标记为测试机(HKLM\\Software\\Brivel 的 Testing 不为 1), 忽略环境变量 " + name);
    return lines;
}

}  // namespace brivel::platform
