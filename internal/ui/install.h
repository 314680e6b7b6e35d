// Client shell: its logs, elevated starts, finding and installing the service, operation mode.
#pragma once

#include <string>

#include "common/error.h"

namespace brivel::ui {

// Directory of the running executable, "." when unknown.
std::string exeDir();
// Where the client's logs go when the executable's folder cannot take them:
// %LOCALAPPDATA%\Brivel ("" when the system names no such folder).
std::string ClientLogFallbackDir();
// Appends "yyyy-mm-dd hh:mm:ss message" to client.log beside the executable, or in
// ClientLogFallbackDir() when that folder cannot be written (a standard user under Program Files);
// silent on failure.
void writeDiag(const std::string& message);
// Appends a crash record (time, tag, value, stack trace of the current thread) to
// client-crash.log, in the same place as client.log.
void logCrash(const std::string& tag, const std::string& value, const std::string& stackTrace = {});

// HKLM\SYSTEM\CurrentControlSet\Services\BrivelSvc can be opened.
bool serviceInstalled();
// BrivelSvc.exe beside the client, under %ProgramFiles%\Brivel or %ProgramData%\Brivel.
Result<std::string> findSvcExe();

// Operation mode: one privileged request, exit code 0..4.
int RunOp(const std::string& op, const std::string& payload);

// Local time "yyyy-mm-dd hh:mm:ss".
std::string localStamp();

}  // namespace brivel::ui
