// Console output in UTF-8 (wide console writes on Windows) and the interrupt wait.
#pragma once

#include <string_view>

namespace brivel::platform {

void PrintOut(std::string_view text);
void PrintErr(std::string_view text);

// Catches Ctrl+C and Ctrl+Break (SIGINT/SIGTERM natively) from now on; call before starting threads.
void CatchInterrupts();
// Blocks until one was caught.
void WaitForInterrupt();

}  // namespace brivel::platform
