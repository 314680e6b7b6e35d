// Whether the service is registered, and which service program the client may start elevated.
#pragma once

#include <string>

#include "common/error.h"

namespace brivel::ui {

// HKLM\SYSTEM\CurrentControlSet\Services\BrivelSvc can be opened.
bool serviceInstalled();
// BrivelSvc.exe beside the client, under %ProgramFiles%\Brivel or %ProgramData%\Brivel, in a folder
// only administrators control.
Result<std::string> findSvcExe();

}  // namespace brivel::ui
