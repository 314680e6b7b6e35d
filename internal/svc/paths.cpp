// Data directory layout of the service.
#include "svc/paths.h"

#include "common/path_clean.h"
#include "ipc/locations.h"
#include "platform/fs.h"
#include "platform/system.h"

namespace brivel::svc {

std::string ProgramDataDir() {
    return ipc::DataRoot();
}
std::string ConfigPath() {
    return JoinPath({ProgramDataDir(), "config.json"});
}
std::string TokenPath() {
    return ipc::TokenPath();
}
std::string LogDir() {
    return JoinPath({ProgramDataDir(), "logs"});
}
std::string SvcLogPath() {
    return JoinPath({LogDir(), "svc.log"});
}
std::string CoreLogPath() {
    return JoinPath({LogDir(), "core.log"});
}

Result<std::string> selfPath() {
    auto p = platform::ExecutablePath();
    if (!p) return Fail(p.error());
    return CleanPath(*p);
}

std::string InstallDir() {
    auto p = selfPath();
    if (!p) return ".";
    return DirName(*p);
}
std::string CoreExePath() {
#ifdef _WIN32
    return JoinPath({InstallDir(), "brivel-core.exe"});
#else
    return JoinPath({InstallDir(), "brivel-core"});
#endif
}
std::string CliExePath() {
#ifdef _WIN32
    return JoinPath({InstallDir(), "brivel-cli.exe"});
#else
    return JoinPath({InstallDir(), "brivel-cli"});
#endif
}

Result<void> EnsureDirs() {
    if (auto r = platform::CreateProtectedDirectory(ProgramDataDir(), platform::Protection::DataRoot); !r) return r;
    return platform::CreateProtectedDirectory(LogDir(), platform::Protection::DataRoot);
}

}  // namespace brivel::svc
