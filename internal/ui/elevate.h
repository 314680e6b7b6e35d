// Starting a program through the elevation prompt (Windows only).
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/error.h"
#include "platform/handoff_win32.h"
#include "platform/win32_util.h"
#include "ui/controller.h"

namespace brivel::ui {

// Starts an executable through the elevation prompt, owned by owner (so the prompt comes to the
// front instead of flashing in the taskbar); does not wait for it. The process handle, when the
// shell gives one.
Result<win32::UniqueHandle> runElevated(const std::string& path, const std::string& args, HWND owner = nullptr);

// Waits up to limit for a process's end: its exit code when it ended, nothing while it runs. An
// exit code the system does not give counts as success (the install wait looks at the service next).
[[nodiscard]] inline std::optional<unsigned long> waitProcessExit(HANDLE process, std::chrono::milliseconds limit) {
    if (WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    return GetExitCodeProcess(process, &code) ? code : 0UL;
}

// A process started elevated, as the controller waits for it.
class ElevatedProcess final : public ElevatedProgram {
public:
    explicit ElevatedProcess(win32::UniqueHandle process) : process_(std::move(process)) {}
    std::optional<unsigned long> waitExit(std::chrono::milliseconds limit) override {
        return waitProcessExit(process_.get(), limit);
    }

private:
    win32::UniqueHandle process_;
};

// A process started elevated whose input waits for it on a hand-off pipe.
class PipeHandoff final : public ElevatedHandoff {
public:
    PipeHandoff(platform::HandoffPipe pipe, win32::UniqueHandle process, std::string input)
        : pipe_(std::move(pipe)), process_(std::move(process)), input_(std::move(input)) {}
    Result<void> deliver(std::chrono::milliseconds limit, std::stop_token stop) override {
        return pipe_.handTo(process_.get(), input_, limit, std::move(stop));
    }
    std::optional<unsigned long> waitExit(std::chrono::milliseconds limit) override {
        return waitProcessExit(process_.get(), limit);
    }
    const std::string& pipeName() const { return pipe_.name(); }

private:
    platform::HandoffPipe pipe_;
    win32::UniqueHandle process_;
    std::string input_;
};

// Starts an executable through the elevation prompt as runElevated does, with "--payload-pipe
// NAME" after args: NAME is a hand-off pipe made before the start, which gives input (one line)
// to that process alone. Fails, and closes the pipe unused, when the shell gives no process handle:
// without the started process's id another program of this user could take the input.
Result<std::unique_ptr<PipeHandoff>> runElevatedHandoff(const std::string& path, const std::string& args,
                                                        const std::string& input, HWND owner = nullptr);

}  // namespace brivel::ui
