// Where the service keeps its data and finds the core; computed anew on every call.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace brivel::svc {

std::string ProgramDataDir();  // the data root both programs share (platform::DataRoot)
std::string ConfigPath();
std::string TokenPath();
std::string LogDir();
std::string SvcLogPath();
std::string CoreLogPath();
std::string InstallDir();  // directory of the running executable, "." when unknown
std::string CoreExePath();
std::string CliExePath();

// Full path of the running executable, cleaned.
Result<std::string> SelfPath();

// Creates the data root and the logs directory below it, each with the protected descriptor
// (SYSTEM and Administrators full control), or judges the ones found (see data_folder.h).
Result<void> EnsureDirs();
// What EnsureDirs moved aside since the last call, as lines for the service log.
std::vector<std::string> TakeDataFolderNotes();
// An entry EnsureDirs could neither vouch for nor move aside: never read, for the rest of the run.
bool IsUnusableEntry(const std::string& path);
// The name holds a file this process has just made there (a save replaced what was stuck).
void UsableAgain(const std::string& path);

}  // namespace brivel::svc
