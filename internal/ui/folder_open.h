// Showing a folder of ours in Explorer (the logs folder), also from an elevated copy of the window.
#pragma once

#include <string>

#include "common/error.h"

namespace brivel::ui {

// The command line that shows `dir` in Explorer: %SystemRoot%\explorer.exe by its full path (never a
// bare name a folder or PATH could supply) with the folder as its one argument; an error when `dir`
// is not a plain folder (missing, a file, a junction or link to somewhere else), so an elevated
// window never opens whatever a link points to.
Result<std::string> explorerCommandFor(const std::string& dir);

// Starts it; the error when the folder is refused or Explorer could not be started.
Result<void> openFolderInExplorer(const std::string& dir);

}  // namespace brivel::ui
