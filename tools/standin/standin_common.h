// Shared by the stand-in core and CLI: knobs, the published peer-table file, liveness checks.
// Test fixtures and demo only; the real core and CLI are outside programs.
#pragma once

#include <cstdint>
#include <string>

namespace brivel::standin {

// A knob from "standin.knobs" beside the executable (KEY=VALUE lines, read at each call so a test
// can change it while the programs run), else from the environment, else the fallback.
std::string Knob(const std::string& key, const std::string& fallback = "");
int64_t KnobInt(const std::string& key, int64_t fallback);

// Directory of the running executable.
std::string ExeDir();
// Where the core publishes its table for the CLI: beside both executables.
std::string StatePath();

bool ProcessAlive(uint32_t pid);
uint32_t CurrentPid();
// The process that started this one natively (which changes when it ends); 0 on Windows.
uint32_t ParentPid();
void SleepMs(int64_t ms);
int64_t NowMs();  // monotonic milliseconds

// With the knob STANDIN_CONSOLE_REPORT naming a file: appends "<program> console-window=<0|1>" to it,
// whether this process was given a console window (a console program started without
// CREATE_NO_WINDOW by a parent without a console gets one, on screen).
void ReportConsole(const std::string& program);

// Writes the whole line (with its line end) to stdout or stderr and flushes.
void WriteLine(bool toStderr, const std::string& line);

}  // namespace brivel::standin
