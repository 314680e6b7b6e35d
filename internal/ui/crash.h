// Stack traces for the crash log, and the guard around the client's entry.
#pragma once

#include <functional>
#include <string>

namespace brivel::ui {

// Frames of the calling thread, one per line: address, module+offset, symbol where known.
// skip leaves out the innermost frames (the tracing code itself).
std::string CurrentStackTrace(int skip = 0);

// Runs body; a C++ exception or a structured exception (access violation, ...) that reaches this
// point is written to client-crash.log as "PANIC" with a stack trace, and the process ends with 2.
int RunGuarded(const std::function<int()>& body);

}  // namespace brivel::ui
