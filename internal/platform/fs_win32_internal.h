// What the Windows file layer's parts share among themselves, never used outside the platform layer.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/win32_util.h"

namespace brivel::platform {

// "op path: the system's text", with the code.
Error pathError(std::string_view op, const std::string& path, DWORD code);

// Opens an entry itself, never what a link or junction points to (folders too).
win32::UniqueHandle openNoFollow(const std::wstring& path, DWORD access);

}  // namespace brivel::platform
