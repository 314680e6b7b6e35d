// Natively there is no service manager; the service's stand-in identity is root or our own user.
#include "platform/identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/system.h"

namespace brivel::platform {

Result<std::optional<uint32_t>> RunningServiceProcessId(const std::string&) {
    return std::optional<uint32_t>();
}

Result<bool> ProcessIsPrivileged(uint32_t pid) {
    struct stat st {};
    const std::string proc = "/proc/" + std::to_string(pid);
    if (::stat(proc.c_str(), &st) != 0) return Fail(LastOsError());
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

}  // namespace brivel::platform
