// The client's own logs: client.log and client-crash.log.
#pragma once

#include <string>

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
void LogCrash(const std::string& tag, const std::string& value, const std::string& stackTrace = {});

// Local time "yyyy-mm-dd hh:mm:ss".
std::string localStamp();

}  // namespace brivel::ui
