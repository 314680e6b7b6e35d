// Logger: an append-only, size-rotated log file with a time stamp on every line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/error.h"
#include "common/mutex.h"
#include "platform/fs.h"

namespace brivel::svc {

inline constexpr int64_t kLogMaxSize = 5 * 1024 * 1024;
inline constexpr int kLogKeep = 3;
// FlushIfDue writes deferred lines once the last write of them is this old.
inline constexpr std::chrono::milliseconds kLogDeferredDelay{100};
// Deferred lines are written at once when this much has piled up.
inline constexpr size_t kLogDeferredMax = 64 * 1024;

// A rotation that could not be done (the file held and not even copied) is tried again after this.
inline constexpr std::chrono::seconds kLogRotateRetry{1};

// What a logger does to its files; tests put in operations that play a full disk or a file that
// another program holds.
struct LogFiles {
    std::function<Result<std::unique_ptr<platform::AppendFile>>(const std::string& path)> open = platform::OpenAppend;
    // Moves the current file to a name nothing has: never replaces anything.
    std::function<Result<void>(const std::string& from, const std::string& to)> moveAside = platform::RenameNoReplace;
    std::function<Result<void>(const std::string& from, const std::string& to)> replace = platform::RenameReplaceOnce;
    std::function<Result<void>(const std::string& path)> remove = platform::RemoveFile;
    std::function<Result<void>(const std::string& from, const std::string& to)> copyToNew = platform::CopyToNewFile;
    std::function<Result<void>(const std::string& path)> truncate = platform::TruncateFile;
};

class Logger {
public:
    // makeDirs creates the log's directory before each open; by default its parent directory.
    Logger(std::string path, int64_t maxSize, int keep, std::function<Result<void>()> makeDirs = {},
           LogFiles files = {});
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Opens the file for appending (Write opens it by itself when it is not open).
    Result<void> open() EXCLUDES(mu_);

    // Appends "yyyy-mm-dd hh:mm:ss message\n" in one write; failures drop the line silently. A file
    // that was removed, or a directory that was taken away or could not be written, is reopened
    // (and the directory made again) so logging resumes once the disk allows it. A line the disk
    // took only part of is ended before the next one, so no line runs on into another. Nothing
    // here waits: the callers write while they hold their own locks.
    void Write(std::string_view message) EXCLUDES(mu_);
    template <class... Args>
    void Writef(fmt::format_string<Args...> format, Args&&... args) {
        Write(fmt::format(format, std::forward<Args>(args)...));
    }

    // Stamps the line now and keeps it in memory until the next Flush, FlushIfDue, Write, Tail or
    // Close (or until kLogDeferredMax has piled up), which write the waiting lines first, so order
    // holds. For the line every pipe request logs: after its answer has gone out a connection
    // writes what has piled up for kLogDeferredDelay, and all of it when it ends, so a client
    // neither waits for the disk nor pays one write per request.
    void WriteDeferred(std::string_view message) EXCLUDES(mu_);
    template <class... Args>
    void WriteDeferredf(fmt::format_string<Args...> format, Args&&... args) {
        WriteDeferred(fmt::format(format, std::forward<Args>(args)...));
    }

    // Writes the deferred lines now.
    void Flush() EXCLUDES(mu_);
    // Writes them when the last such write is kLogDeferredDelay old.
    void FlushIfDue() EXCLUDES(mu_);

    // The last n lines of the current file (all when n <= 0), deferred lines included; nothing when
    // it cannot be read.
    std::optional<std::vector<std::string>> Tail(int n) EXCLUDES(mu_);

    // Writes the deferred lines and closes the file; the next line opens it again.
    void Close() EXCLUDES(mu_);
    const std::string& path() const { return path_; }

    // Makes the next Write check at once whether the open file is still the one at the path
    // (it does so by itself at most once a second). For tests.
    void Recheck() EXCLUDES(mu_);

private:
    // Appends text (whole lines) to the file, opening or rotating it as needed.
    void writeLocked(const std::string& text) REQUIRES(mu_);
    void flushLocked() REQUIRES(mu_);
    Result<void> openLocked() REQUIRES(mu_);

    // Moves the current file aside first and only then shifts the old files, so a rotation that
    // fails loses nothing; a current file that cannot be moved (another program holds it without
    // letting it be deleted) is copied aside and emptied in place instead. One that can be neither
    // is tried again kLogRotateRetry later, not on every line.
    void rotateLocked() REQUIRES(mu_);
    // Writes one line about a rotation that failed into the open file, once until a rotation works
    // again: the file grows past its limit, and whoever reads it should know why.
    void noteRotationTroubleLocked(const std::string& message) REQUIRES(mu_);
    // False when the file was removed, replaced or its directory taken away since it was opened.
    bool stillAtPathLocked() const REQUIRES(mu_);

    // The fields below it; the ones set at construction and never changed are read without it.
    Mutex mu_;
    std::string path_;
    std::unique_ptr<platform::AppendFile> f_ GUARDED_BY(mu_);
    int64_t size_ GUARDED_BY(mu_) = 0;
    int64_t maxSize_;
    int keep_;
    std::function<Result<void>()> makeDirs_;
    LogFiles files_;
    uint64_t openedIdentity_ GUARDED_BY(mu_) = 0;
    // The file whose last line the disk cut short (full), by identity: its next line starts with
    // the line end the cut one lacks.
    std::optional<uint64_t> cutIn_ GUARDED_BY(mu_);
    std::chrono::steady_clock::time_point rotateAgainAt_ GUARDED_BY(mu_){};
    bool rotationTroubleSaid_ GUARDED_BY(mu_) = false;
    uint64_t asideCount_ GUARDED_BY(mu_) = 0;    // makes each rotation's aside name its own
    int64_t checkedAt_ GUARDED_BY(mu_) = 0;      // second of the last "still there?" check
    int64_t openFailedAt_ GUARDED_BY(mu_) = -1;  // second of the last failed open: no retry within it

    std::string deferred_ GUARDED_BY(mu_);  // stamped lines waiting for the next write
    std::chrono::steady_clock::time_point flushedAt_ GUARDED_BY(mu_){};
};

// "2006-01-02 15:04:05" in local time.
std::string LocalTimestamp();

}  // namespace brivel::svc
