// What the Unix host says about a file when the program runs under Wine: the facts Wine's own
// answers lose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brivel::platform::wine {

// Wine makes a file's security descriptor up from its mode bits: every file is the running
// user's, the group's bits are dropped, and a world-writable folder reads the same with and
// without its sticky bit (measured with Wine 8: 1777 and 0777 both give Everyone 0x1301ff; its
// FileStatLxInformation query, which would give the mode bits, fails). Nor does a symbolic link to a file show as a
// reparse point, by handle or by path.
struct UnixFacts {
    bool isLink = false;
    bool isDir = false;
    bool sticky = false;
    uint32_t owner = 0;
    bool ownerTrusted = false;  // root or the account Wine runs as
};

// The Unix entry itself (a link is not followed), or nothing when not under Wine on a Linux host
// or when it cannot be read. `followLast` reads what the last element leads to instead (a drive's
// root, which Wine keeps as a link in its prefix).
std::optional<UnixFacts> unixFactsOf(const std::wstring& dosPath, bool followLast = false);

}  // namespace brivel::platform::wine
