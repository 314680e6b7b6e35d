// Who a process runs as: the client's check of the server before it sends the token.
#pragma once

#include <cstdint>

#include "common/error.h"

namespace brivel::platform {

// True when the process runs as LocalSystem, or as an elevated member of Administrators.
Result<bool> ProcessIsPrivileged(uint32_t pid);

}  // namespace brivel::platform
