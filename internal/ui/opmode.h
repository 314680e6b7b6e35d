// Operation mode: the elevated copy of the client sends one privileged request and exits.
#pragma once

#include <string>

namespace brivel::ui {

// "connect" (payload: the configuration, base64 of its JSON) or "disconnect"; exit code 0..4.
int RunOp(const std::string& op, const std::string& payload);

}  // namespace brivel::ui
