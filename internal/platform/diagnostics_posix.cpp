// Natively (tests only): the kernel's name, the user, root for an administrator, and no service manager.
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/diagnostics.h"
#include "platform/system.h"

namespace brivel::platform {

SystemFacts ReadSystemFacts() {
    SystemFacts f;
    utsname u{};
    if (uname(&u) == 0) f.system = std::string(u.sysname) + " " + u.release;
    f.account = GetEnv("USER");
    f.administrator = f.elevated = geteuid() == 0;
    return f;
}

ServiceFacts ReadServiceFacts(const std::string&) {
    return ServiceFacts{};
}

}  // namespace brivel::platform
