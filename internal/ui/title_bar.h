// The window frame's title bar in the look's mode (dark or light), where the system draws it so.
#pragma once

#include <windows.h>

namespace brivel::ui {

// Asks the desktop window manager for a dark (or light) title bar. False where the system has no
// such attribute (before Windows 10 1809) or no desktop window manager: the title bar stays as the
// system draws it.
bool UseDarkTitleBar(HWND window, bool dark);

}  // namespace brivel::ui
