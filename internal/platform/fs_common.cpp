// Security descriptors of the protected files, the same text on both builds, the test seam that
// is told of them, and name matching.
#include "platform/fs.h"

#include <utility>

#include "platform/fs_internal.h"

namespace brivel::platform {

// Maps each protection to its fixed descriptor text and matches names against '*' patterns,
// without touching a file or keeping state. Inherited yields an empty string.
std::string ProtectionSddl(Protection p) {
    switch (p) {
        case Protection::DataRoot: return "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
        case Protection::SecretFile: return "D:P(A;;FA;;;SY)(A;;FA;;;BA)";
        case Protection::ReadOnlySecret: return "D:P(A;;FR;;;SY)(A;;FR;;;BA)";
        case Protection::HandedOver: return "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
        case Protection::Inherited: break;
    }
    return {};
}

namespace {
SecurityObserver& observer() {
    static SecurityObserver o;
    return o;
}
}  // namespace

void SetSecurityObserver(SecurityObserver o) {
    observer() = std::move(o);
}

void observeSecurity(const std::string& path, const std::string& sddl) {
    if (observer() && !sddl.empty()) observer()(path, sddl);
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // Greedy matching with backtracking to the last '*'.
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p, ++n;
        } else if (star != std::string_view::npos) {
            // With "*.b" and "a.b.b" the first ".b" matches too early, so p returns to 1 and the
            // star takes one more character at a time until the last ".b" fits.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace brivel::platform
