// BrivelSvc --report FILE: the diagnostics report of what the service program itself can see,
// for management tools that run it as SYSTEM.
#pragma once

#include <string>

namespace brivel::svcmain {

// 0 when the report was written, 2 when the file could not be.
int RunServiceReport(const std::string& version, const std::string& out);

}  // namespace brivel::svcmain
