// The entry the developer tools and the stand-ins share: arguments as UTF-8, streams as bytes.
#pragma once

#include <string>
#include <vector>

// Each program defines this; the shared main (tool_entry.cpp) calls it with the arguments after the
// program's name, converted to UTF-8 on Windows, and returns what it returns.
int ToolMain(const std::vector<std::string>& args);
