// The data root, the pipe and the method and protocol tables both programs share.
#include "ipc/contract.h"

#include "common/keyed_memo.h"
#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/system.h"

namespace brivel::ipc {

const char* WireName(Method m) {
    for (const auto& info : kMethods) {
        if (info.method == m) return info.wireName;
    }
    return "";
}

bool NeedsToken(Method m) {
    for (const auto& info : kMethods) {
        if (info.method == m) return info.needsToken;
    }
    return true;
}

std::optional<Method> ParseMethod(std::string_view wireName) {
    for (const auto& info : kMethods) {
        if (wireName == info.wireName) return info.method;
    }
    return std::nullopt;
}

std::optional<int> ProtocolIndex(std::string_view value) {
    for (int i = 0; i < kProtocolCount; ++i) {
        if (value == kProtocols[i].value) return i;
    }
    return std::nullopt;
}

std::string DataRoot() {
    // Every status request asks (for the configuration's path). The answer depends only on the
    // variable, which tests set, and on ProgramData, which stays where it is while a program runs;
    // the last answer is kept with the variable's value, so asking again costs a look at the
    // environment instead of a folder query (Windows) and a path cleaning.
    static KeyedMemo* const memo = new KeyedMemo;
    std::string variable = platform::TestOverride(kDataRootEnv);
    if (auto known = memo->find(variable)) return *known;
    std::string root;
    if (!variable.empty()) {
        root = CleanPath(variable);
    } else {
        const std::string programData = platform::KnownFolderPath(platform::KnownFolder::ProgramData);
        root = JoinPath({programData, kDataFolderName});
        if (programData.empty()) return root;  // not kept: the next call asks the system again
    }
    memo->keep(std::move(variable), root);
    return root;
}

std::string TokenPath() {
    return JoinPath({DataRoot(), kTokenFileName});
}

std::string PipeName() {
    std::string name = platform::TestOverride(kPipeNameEnv);
#ifdef _WIN32
    constexpr std::string_view kPipePrefix = R"(\\.\pipe\)";
    if (name.size() > kPipePrefix.size() && EqualFoldAscii(name.substr(0, kPipePrefix.size()), kPipePrefix))
        return name;
    return kPipeName;
#else
    return name.empty() ? std::string(kPipeName) : name;
#endif
}

std::vector<std::string> IgnoredOverrideNotes() {
    // Asked here, not through DataRoot: finding the data root may load the shell's library, which
    // the window's start does without.
    for (const char* name : {kDataRootEnv, kPipeNameEnv}) (void)platform::TestOverride(name);
    std::vector<std::string> lines;
    for (const std::string& name : platform::TakeIgnoredOverrides())
        lines.push_back("本机未标记为测试机(HKLM\\Software\\Brivel 的 Testing 不为 1), 忽略环境变量 " + name);
    return lines;
}

}  // namespace brivel::ipc
