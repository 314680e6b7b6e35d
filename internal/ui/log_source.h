// What the log window shows: the last lines of the core log, through the service's logs method,
// and of the service log, read from the data folder (the method serves only the core log). Both
// need an administrator's rights: the token for the method, the folder's access for the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "ipc/contract.h"

namespace brivel::ui {

enum class LogKind { Service, Core };

inline constexpr int kLogWindowLines = 500;

struct LogFetch {
    enum Outcome { Lines, NeedsAdmin, Failed } outcome = Failed;
    std::vector<std::string> lines;  // Lines: oldest first
    std::string error;               // Failed: why
};

// The requests the programs make on their own, over and over: the main window's status poll every
// 3 s, the log window's own refresh of the core log, and the ping of scripts and tools that wait
// for the service. The service logs "IPC <method>" for each, so they bury its other lines. Every
// other method stays in view: a getConfig marks the window (re)loading its form, which is what one
// looks for when the form shows the wrong settings; the others change something or were refused.
inline constexpr ipc::Method kRoutineMethods[] = {ipc::Method::Status, ipc::Method::Logs, ipc::Method::Ping};

// Whether a service log line is the service's note of a routine request: the logger's time stamp,
// "IPC " and the wire name of one of kRoutineMethods, exactly (an unknown or misspelt method is
// logged escaped and is no routine).
bool IsRoutineRequestLine(std::string_view line);

// The last kLogWindowLines lines of a log (blocking: off the GUI thread). For the service log,
// unless allRequests, the routine request lines are left out before the lines are counted, so
// the page holds the last 500 lines worth reading, not 25 minutes of status polls.
LogFetch FetchLog(LogKind kind, bool allRequests = false);

// The last n lines of a text (without their line ends; a last line without LF counts; CR before
// LF dropped). Lines that hide says yes to are left out and not counted.
using LineFilter = bool (*)(std::string_view line);
std::vector<std::string> LastLines(const std::string& text, size_t n, LineFilter hide = nullptr);

// The folder both logs are in.
std::string LogFolder();

}  // namespace brivel::ui
