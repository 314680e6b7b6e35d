// Starting a program through the elevation prompt (Windows only).
#pragma once

#include <windows.h>

#include <string>

#include "common/error.h"
#include "platform/win32_util.h"

namespace brivel::ui {

// Starts an executable through the elevation prompt, owned by owner (so the prompt comes to the
// front instead of flashing in the taskbar); does not wait for it. The process handle, when the
// shell gives one.
Result<win32::UniqueHandle> runElevated(const std::string& path, const std::string& args, HWND owner = nullptr);

}  // namespace brivel::ui
