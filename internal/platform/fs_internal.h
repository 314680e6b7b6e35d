// What the file layer's parts share among themselves, never used outside the platform layer.
#pragma once

#include <string>

namespace brivel::platform {

// Tells the privilege observer (SetPrivilegeObserver) that a privilege is being enabled.
void notePrivilege(const std::string& name);

}  // namespace brivel::platform
