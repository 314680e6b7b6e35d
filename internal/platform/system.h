// Process-wide facts and services of the operating system.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/error.h"

namespace brivel::platform {

std::string GetEnv(const std::string& name);

// A variable the test harness and the demo use to move the programs (their data root, their pipe),
// honoured only on a machine an administrator marked as a test machine: the value Testing = 1
// (REG_DWORD) under HKLM\Software\Brivel, which only administrators can write. Everywhere else an
// environment is the user's to write (an elevated copy of the window takes its variables from
// HKCU\Environment), and it must not move where an elevated or SYSTEM program looks. Empty when the
// variable is unset or not honoured. Natively, where only the tests run, always honoured.
std::string TestOverride(const std::string& name);
// The variables that were set but not honoured since the last call, each named once per process,
// for the program's log.
std::vector<std::string> TakeIgnoredOverrides();
// Whether the machine is marked as a test machine (read once per process).
bool TestingMachine();

// Full path of the running executable as the system reports it (not yet cleaned).
Result<std::string> ExecutablePath();

// Folders that Windows names once for every account (the environment of a process can say otherwise,
// and a service started by the service manager may be given another one). Empty when unknown.
// Natively the variable of the same name stands in (tests only).
enum class KnownFolder { ProgramData, ProgramFiles, LocalAppData, Desktop };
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

// The process that started this one (its id, as the system keeps it).
Result<uint32_t> ParentProcessId();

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
