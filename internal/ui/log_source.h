// What the log window shows: the last lines of the core log, through the service's logs method,
// and of the service log, read from the data folder (the method serves only the core log). Both
// need an administrator's rights: the token for the method, the folder's access for the file.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace brivel::ui {

enum class LogKind { Service, Core };

inline constexpr int kLogWindowLines = 500;

struct LogFetch {
    enum Outcome { Lines, NeedsAdmin, Failed } outcome = Failed;
    std::vector<std::string> lines;  // Lines: oldest first
    std::string error;               // Failed: why
};

// The last kLogWindowLines lines of a log (blocking: off the GUI thread).
LogFetch FetchLog(LogKind kind);

// The last n lines of a text (without their line ends; a last line without LF counts; CR before
// LF dropped).
std::vector<std::string> LastLines(const std::string& text, size_t n);

// The folder both logs are in.
std::string LogFolder();

}  // namespace brivel::ui
