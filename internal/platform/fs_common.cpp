// What both builds of the file layer share: the protected files' descriptors, the privileges the
// service enables, name matching.
#include "platform/fs.h"
#include "platform/fs_internal.h"

namespace brivel::platform {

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
std::function<void(const std::string&)>& privilegeObserver() {
    static std::function<void(const std::string&)> o;
    return o;
}
}  // namespace

const std::vector<std::string>& PrivilegesInUse() {
    static const std::vector<std::string> names = {"SeBackupPrivilege", "SeRestorePrivilege"};
    return names;
}

void SetPrivilegeObserver(std::function<void(const std::string& name)> observer) {
    privilegeObserver() = std::move(observer);
}

void notePrivilege(const std::string& name) {
    if (privilegeObserver()) privilegeObserver()(name);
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
