// Who serves a pipe: the client's check of the server before it sends the token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"

namespace brivel::platform {

// Process id of the service as the service control manager reports it; nothing when the service is
// not registered, stopped, or has no process. Asks only for rights every interactive user holds.
Result<std::optional<uint32_t>> RunningServiceProcessId(const std::string& serviceName);

// True when the process runs as LocalSystem, or with an elevated token in which Administrators is an
// enabled group. Reads the token with query rights only (a LocalSystem token grants no more).
Result<bool> ProcessIsPrivileged(uint32_t pid);

}  // namespace brivel::platform
