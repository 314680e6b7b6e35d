// Operation mode: the elevated copy of the client sends one privileged request and exits.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace brivel::ui {

// The hand-off pipes the window makes for its elevated copy: this prefix and 32 lower-case hex
// digits.
inline constexpr std::string_view kHandoffPipePrefix = R"(\\.\pipe\brivel-handoff-)";

// Where the operation's input comes from: the window's hand-off pipe, or (as earlier versions of
// the window start the copy) the command line, base64 of the JSON.
struct OpInput {
    std::string payload;
    std::string payloadPipe;
};

// "connect" (input: the configuration) or "disconnect"; exit code 0..4, 2 for input that cannot
// be read or decoded.
int RunOp(const std::string& op, const OpInput& input);

// The line the window hands over on the pipe, without its line end; fails on a name that is not a
// hand-off pipe's (the copy runs elevated: it opens nothing else it is pointed at), a pipe that
// cannot be opened or read in time, or one that ends before its line does.
Result<std::string> readHandoff(const std::string& name);

}  // namespace brivel::ui
