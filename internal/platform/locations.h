// Where the two programs find each other on this machine: the data folder and the pipe, each of
// which a test run may move through a variable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brivel::platform {

// The data folder, %ProgramData%\Brivel.
inline constexpr const char* kDataFolderName = "Brivel";

// A test or a side-by-side diagnostic run points both programs at a private data root with this
// variable: the folder that holds config.json itself (for example C:\test\Brivel), and at a private
// pipe with the other (on Windows only a name under \\.\pipe\ is taken). Both are honoured only on
// a machine marked for testing (TestOverride).
inline constexpr const char* kDataRootEnv = "BRIVEL_DATA_ROOT";
inline constexpr const char* kPipeNameEnv = "BRIVEL_PIPE_NAME";

// %ProgramData%\Brivel, with %ProgramData% from the known folder, which is the same for LocalSystem
// and every user (the environment variable is not: a service may get another one). The variable
// above wins where it is honoured. Relative "Brivel" when neither is known.
std::string DataRoot();

// The pipe both programs use: the variable's where it is honoured and names one, else servicePipe.
std::string PipeName(std::string_view servicePipe);

// Lines for a program's log, one for each of the two variables above that is set but not honoured
// on this machine (each told once per process).
std::vector<std::string> IgnoredOverrideNotes();

}  // namespace brivel::platform
