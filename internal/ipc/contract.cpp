// The method and protocol tables both programs share.
#include "ipc/contract.h"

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

}  // namespace brivel::ipc
