// Where both programs find the service's data, and the service's name: one answer for every account.
#pragma once

#include <string>

namespace brivel::ipc {

inline constexpr const char* kServiceName = "BrivelSvc";

// A test or a side-by-side diagnostic run points both programs at a private data root with this
// variable: the folder that holds config.json itself (for example C:\test\Brivel).
inline constexpr const char* kDataRootEnv = "BRIVEL_DATA_ROOT";

// %ProgramData%\Brivel, with %ProgramData% from the known folder, which is the same for LocalSystem
// and every user (the environment variable is not: a service may get another one). The variable
// above wins when set. Relative "Brivel" when neither is known.
std::string DataRoot();
std::string TokenPath();  // DataRoot()\ipc.token

}  // namespace brivel::ipc
