// Child processes: argument lists with standard Windows quoting, pipes for output, waiting, killing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/time_source.h"

namespace brivel::platform {

enum class Stdio { Null, Pipe };

struct LaunchSpec {
    std::string exe;
    std::vector<std::string> args;  // after the executable
    std::string cwd;                // empty: the caller's working directory
    Stdio out = Stdio::Null;
    Stdio err = Stdio::Null;
    // Variables added to (or replacing in) the inherited environment; tests use it.
    std::vector<std::pair<std::string, std::string>> env;
    // Natively: the child leads a process group of its own, which its children join, and
    // terminate() ends the whole group, also after the child itself has exited (so nothing it left
    // running survives it, and a killed service leaves no core behind: on Windows the service's
    // job does that). The query tool and test harnesses use it.
    bool newProcessGroup = false;
    // On Windows: the child gets a job of its own inside the one every child of this process is
    // in, and terminate() ends that job, also after the child itself has exited. What
    // newProcessGroup is natively, for a tool that may leave a child holding its output.
    bool ownJob = false;
};

// The reading end of a child's output pipe.
class ReadStream {
public:
    virtual ~ReadStream() = default;
    // Reads up to n bytes; 0 at the end of the stream or after cancel().
    virtual Result<size_t> read(char* buf, size_t n) = 0;
    // Ends a blocked read from another thread; later reads return 0.
    virtual void cancel() = 0;
};

// What a child has done by the end of a Child::follow.
struct ChildProgress {
    std::optional<Result<uint32_t>> exit;  // once it has exited: its exit code, or why there is none
    bool outputEnded = false;              // every piped stream has reached its end or was given up
};
// Where a Child::follow may end.
enum class FollowUntil { Exit, OutputEnd };
// One piece of a child's output as it was read: stream 1 is standard output, 2 standard error.
using OutputSink = std::function<void(int stream, std::string_view piece)>;
// A follow without a time limit.
inline constexpr std::chrono::milliseconds kFollowForever = std::chrono::milliseconds::max();

class Child {
public:
    virtual ~Child() = default;
    virtual uint32_t pid() const = 0;
    virtual ReadStream* stdoutStream() = 0;  // nullptr unless Stdio::Pipe
    virtual ReadStream* stderrStream() = 0;
    // Waits for the exit and returns the exit code. Safe to call once, from one thread.
    virtual Result<uint32_t> wait() = 0;
    // Ends the child (and its group, see LaunchSpec::newProcessGroup).
    virtual Result<void> terminate(uint32_t exitCode) = 0;

    // Reads what the child prints into sink and watches for its exit, both on the calling thread
    // (one wait over the process and its pipes, no thread of its own), until `until` holds, limit
    // has passed by `time`, or stop is requested. A later call goes on where this one ended; the
    // exit, once seen, stays in the progress. Not to be mixed with read() or wait() on this child,
    // nor called from two threads.
    virtual ChildProgress follow(const OutputSink& sink, FollowUntil until, std::chrono::milliseconds limit,
                                 TimeSource& time, std::stop_token stop = {}) = 0;
    // Stops reading the output for good (something the child left running holds the pipes): from
    // now on the output counts as ended. On the thread that follows.
    virtual void abandonOutput() = 0;
};

// Why a launch failed: making the output pipes, or starting the process itself.
struct LaunchError {
    Error error;
    bool pipeStage = false;
};
using LaunchResult = tl::expected<std::unique_ptr<Child>, LaunchError>;

// The seam through which the service starts processes, so tests can script them.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    [[nodiscard]] virtual LaunchResult launch(const LaunchSpec& plan) = 0;
    // Opens the process by id with only the right to wait for it and waits at most timeout.
    virtual void waitExit(uint32_t pid, std::chrono::milliseconds timeout) = 0;
};

ProcessLauncher& SystemLauncher();

// One command line from an executable and arguments by the rules that CommandLineToArgvW and the
// C runtime undo: an argument that is empty or holds a blank, tab or quote is quoted, backslashes
// before a quote are doubled.
std::string QuoteArg(const std::string& arg);
std::string BuildCommandLine(const std::string& exe, const std::vector<std::string>& args);

// The arguments of a command line as CommandLineToArgvW splits it (UTF-8 in and out): the first,
// the program, ends at a blank or, when it starts with a quote, at the next quote; the others end
// at a blank outside quotes. 2n backslashes before a quote give n and the quote opens or closes a
// quoted part; 2n+1 give n and a literal quote; other backslashes are kept. Inside quotes, a
// third quote in a row is a literal quote. The program's own parser, so a start does not have
// to load the shell's library for it.
std::vector<std::string> SplitCommandLine(const std::string& line);

// "exit status N" (N in decimal below 65536, else 0x + lower-case hex).
std::string ExitStatusText(uint32_t code);

}  // namespace brivel::platform
