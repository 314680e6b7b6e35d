// The Win32 structure of the recovery policy, built from FailurePolicy (exposed for its test).
#pragma once

#include <windows.h>

#include <vector>

#include "install.h"

namespace brivel::svcmain {

// The arrays live in the object; info points into them.
struct FailureActionsW {
    std::vector<SC_ACTION> actions;
    SERVICE_FAILURE_ACTIONSW info{};
};

FailureActionsW BuildFailureActions(const FailurePolicy& policy);

}  // namespace brivel::svcmain
