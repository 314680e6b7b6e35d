// IPC token creation and reuse.
#include "svc/token.h"

#include <cstdint>

#include "common/strings.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "svc/paths.h"

namespace brivel::svc {

Result<void> lockFileToAdmins(const std::string& path) {
    return platform::ApplyProtection(path, platform::Protection::ReadOnlySecret);
}

Result<std::string> EnsureTokenAt(const std::string& path) {
    // One the data folder could not vouch for is never read: a fresh one is made in its place
    // (which fails while it stays stuck there).
    if (auto content = IsUnusableEntry(path) ? Result<std::string>(Fail("unusable")) : platform::ReadOwnFile(path)) {
        const std::string token = TrimSpaceCopy(*content);
        // A token somebody else planted would let them talk to the service as an administrator.
        auto trusted = platform::HasTrustedOwner(path);
        if (token.size() >= kMinTokenBytes && trusted && *trusted) return token;
    }
    uint8_t raw[24];
    if (auto r = platform::RandomBytes(raw, sizeof raw); !r) return Fail(r.error());
    const std::string token = HexLower(raw, sizeof raw);
    if (auto r = EnsureDirs(); !r) return Fail(r.error());
    // Created with its final access list, written through the creating handle.
    if (auto r = platform::WriteNewFile(path, token, platform::Protection::ReadOnlySecret); !r) return Fail(r.error());
    if (auto r = lockFileToAdmins(path); !r) {
        IgnoreError(platform::RemoveFile(path), "it was created protected; this lock only repeated that");
        return Fail(r.error());
    }
    return token;
}

Result<std::string> EnsureToken() {
    return EnsureTokenAt(TokenPath());
}

bool TokenEquals(std::string_view given, std::string_view expected) {
    if (given.empty() || given.size() != expected.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < given.size(); ++i) {
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return diff == 0;
}

}  // namespace brivel::svc
