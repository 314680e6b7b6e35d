// Where the service keeps its data and finds the core; computed anew on every call.
#pragma once

#include <string>

#include "common/error.h"

namespace brivel::svc {

std::string ProgramDataDir();  // %ProgramData%\Brivel (relative "Brivel" when the variable is empty)
std::string ConfigPath();
std::string TokenPath();
std::string LogDir();
std::string SvcLogPath();
std::string CoreLogPath();
std::string InstallDir();  // directory of the running executable, "." when unknown
std::string CoreExePath();
std::string CliExePath();

// Full path of the running executable, cleaned.
Result<std::string> selfPath();

// Creates the data root (protected: SYSTEM and Administrators full control, Users read) and the
// logs directory below it.
Result<void> EnsureDirs();

}  // namespace brivel::svc
