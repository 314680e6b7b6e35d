// The IPC token: 48 hex characters in a file only SYSTEM and Administrators can read.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace brivel::svc {

inline constexpr size_t kMinTokenBytes = 32;

// Reuses a trusted token file of at least 32 bytes (trimmed); otherwise makes a new token and
// writes it to a freshly created, read-protected file.
Result<std::string> EnsureToken();
Result<std::string> EnsureTokenAt(const std::string& path);

// Puts the token file's final access list in force: read for SYSTEM and Administrators, nothing else.
Result<void> lockFileToAdmins(const std::string& path);

// Compares two tokens in time that depends only on their lengths.
bool TokenEquals(std::string_view given, std::string_view expected);

}  // namespace brivel::svc
