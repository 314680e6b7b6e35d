// Process-wide facts and services of the operating system.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "common/error.h"

namespace brivel::platform {

std::string GetEnv(const std::string& name);

// Full path of the running executable as the system reports it (not yet cleaned).
Result<std::string> ExecutablePath();

// Folders that Windows names once for every account (the environment of a process can say otherwise,
// and a service started by the service manager may be given another one). Empty when unknown.
// Natively the variable of the same name stands in (tests only).
enum class KnownFolder { ProgramData, ProgramFiles, LocalAppData };
std::string KnownFolderPath(KnownFolder folder);

// The system's message for an OS error code: US English first, else the default language,
// without trailing line ends.
std::string OsErrorText(uint32_t code);
// The calling thread's last error as an Error.
Error LastOsError();
Error OsError(uint32_t code);

// Ends the process at once with the code, after flushing the C streams: no exit-time destructors,
// which would tear down objects that threads still running may be using.
[[noreturn]] void EndProcess(uint32_t code);

// Bytes from the system's cryptographically secure random source.
Result<void> RandomBytes(uint8_t* buf, size_t n);

// Started by the service control manager: parent is services.exe in session 0 (under Wine, any session).
Result<bool> IsServiceProcess();
bool RunningUnderWine();

// Local broken-down time and the zone offset in seconds east of UTC.
struct LocalTime {
    std::tm tm{};
    long offsetSeconds = 0;
};
LocalTime NowLocal();

}  // namespace brivel::platform
