// Lets the process layer read a child's output through the same overlapped pipe connection.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/pipe.h"
#include "platform/win32_util.h"

namespace brivel::platform {

std::unique_ptr<Conn> WrapPipeHandle(win32::UniqueHandle pipe, bool serverSide);

}  // namespace brivel::platform
