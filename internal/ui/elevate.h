// Starting a program through the elevation prompt (Windows only).
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/error.h"
#include "platform/win32_util.h"
#include "ui/controller.h"

namespace brivel::ui {

// Starts an executable through the elevation prompt, owned by owner (so the prompt comes to the
// front instead of flashing in the taskbar); does not wait for it. The process handle, when the
// shell gives one.
Result<win32::UniqueHandle> runElevated(const std::string& path, const std::string& args, HWND owner = nullptr);

// A process started elevated, as the controller waits for it.
class ElevatedProcess final : public ElevatedProgram {
public:
    explicit ElevatedProcess(win32::UniqueHandle process) : process_(std::move(process)) {}
    std::optional<unsigned long> waitExit(std::chrono::milliseconds limit) override {
        if (WaitForSingleObject(process_.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        // An exit code the system does not give counts as success: the service is looked at next.
        return GetExitCodeProcess(process_.get(), &code) ? code : 0UL;
    }

private:
    win32::UniqueHandle process_;
};

}  // namespace brivel::ui
