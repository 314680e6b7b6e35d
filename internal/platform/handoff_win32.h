// The pipe on which a program hands one line to a process it started: a command line is recorded
// by process-creation auditing and endpoint tools, the bytes of a pipe are not.
#pragma once

#include <windows.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/win32_util.h"

namespace brivel::platform {

// The DACL of a hand-off pipe made by the user with this SID: that user and Administrators may
// read (the process it is for may run as another administrator account); nobody may write to it
// or add an instance.
std::string handoffPipeSddl(const std::string& userSid);

class HandoffPipe {
public:
    // A pipe named namePrefix and 32 hex digits from the system's random source, made for this
    // process's user with handoffPipeSddl: the first and only instance, local clients only.
    static Result<HandoffPipe> Create(const std::string& namePrefix);

    HandoffPipe(HandoffPipe&&) = default;
    HandoffPipe& operator=(HandoffPipe&&) = default;

    const std::string& name() const { return name_; }
    // The server's end (tests read its security descriptor).
    HANDLE handle() const { return pipe_.get(); }

    // Gives line and a line end to the first client that runs in `process`; a client of any other
    // process is disconnected unread and the wait goes on. Returns once that client has read the
    // line and closed its end; fails when the process ends first, after `limit`, or when stop is
    // asked for. Blocks the calling thread for as long.
    [[nodiscard]] Result<void> handTo(HANDLE process, std::string_view line, std::chrono::milliseconds limit,
                                      std::stop_token stop);

private:
    HandoffPipe(std::string name, win32::UniqueHandle pipe) : name_(std::move(name)), pipe_(std::move(pipe)) {}

    std::string name_;
    win32::UniqueHandle pipe_;
};

}  // namespace brivel::platform
