// The data root, the pipe and the method and protocol tables both programs share.
#include "ipc/contract.h"

#include <mutex>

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
    static std::mutex mu;
    static bool known = false;
    static std::string knownVariable, knownRoot;
    std::string variable = platform::GetEnv(kDataRootEnv);
    {
        std::lock_guard<std::mutex> lock(mu);
        if (known && variable == knownVariable) return knownRoot;
    }
    std::string root = !variable.empty()
                           ? CleanPath(variable)
                           : JoinPath({platform::KnownFolderPath(platform::KnownFolder::ProgramData), kDataFolderName});
    std::lock_guard<std::mutex> lock(mu);
    known = true;
    knownVariable = std::move(variable);
    knownRoot = root;
    return root;
}

std::string TokenPath() {
    return JoinPath({DataRoot(), kTokenFileName});
}

std::string PipeName() {
    std::string name = platform::GetEnv(kPipeNameEnv);
#ifdef _WIN32
    constexpr std::string_view kPipePrefix = R"(\\.\pipe\)";
    if (name.size() > kPipePrefix.size() && EqualFoldAscii(name.substr(0, kPipePrefix.size()), kPipePrefix))
        return name;
    return kPipeName;
#else
    return name.empty() ? std::string(kPipeName) : name;
#endif
}

}  // namespace brivel::ipc
