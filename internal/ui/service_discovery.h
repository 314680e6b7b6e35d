// Whether the service is registered, and which service program the client may start elevated.
#pragma once

#include <string>

#include "common/error.h"

namespace brivel::ui {

// HKLM\SYSTEM\CurrentControlSet\Services\BrivelSvc can be opened.
bool serviceInstalled();
// BrivelSvc.exe (else the first BrivelSvc*.exe with content) beside the client, in
// %ProgramFiles%\Brivel or in the registered service's folder, each only where the whole path to it
// passes platform::CheckProgramPath; the path the system resolves it to.
Result<std::string> findSvcExe();

}  // namespace brivel::ui
