// The data root both programs share.
#include "ipc/locations.h"

#include "common/path_clean.h"
#include "platform/system.h"

namespace brivel::ipc {

// Takes the data root from the override variable when that is non-empty, else from ProgramData,
// working it out anew each time TokenPath asks.
std::string DataRoot() {
    if (std::string root = platform::GetEnv(kDataRootEnv); !root.empty()) return CleanPath(root);
    return JoinPath({platform::KnownFolderPath(platform::KnownFolder::ProgramData), "Brivel"});
}

std::string TokenPath() {
    return JoinPath({DataRoot(), "ipc.token"});
}

}  // namespace brivel::ipc
