// What both builds of the file layer share among themselves, never used outside the platform layer.
#pragma once

#include <string>

namespace brivel::platform {

// Tells the test seam (SetSecurityObserver) that path was created or protected with sddl; nothing
// for an empty descriptor (an inherited one).
void observeSecurity(const std::string& path, const std::string& sddl);

}  // namespace brivel::platform
