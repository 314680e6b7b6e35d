// Logger: an append-only, size-rotated log file with a time stamp on every line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/error.h"
#include "platform/fs.h"

namespace brivel::svc {

inline constexpr int64_t kLogMaxSize = 5 * 1024 * 1024;
inline constexpr int kLogKeep = 3;

class Logger {
public:
    // makeDirs creates the log's directory before each open; by default its parent directory.
    Logger(std::string path, int64_t maxSize, int keep, std::function<Result<void>()> makeDirs = {});
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Opens the file for appending. Takes no lock: runs inside Write/rotation or before sharing.
    Result<void> open();

    // Appends "yyyy-mm-dd hh:mm:ss message\n" in one write; failures drop the line silently. A file
    // that was removed, or a directory that was taken away or could not be written, is reopened
    // (and the directory made again) so logging resumes once the disk allows it.
    void Write(std::string_view message);
    template <class... Args>
    void Writef(fmt::format_string<Args...> format, Args&&... args) {
        Write(fmt::format(format, std::forward<Args>(args)...));
    }

    // The last n lines of the current file (all when n <= 0); nothing when it cannot be read.
    std::optional<std::vector<std::string>> Tail(int n) const;

    void Close();
    const std::string& path() const { return path_; }

    // Makes the next Write check at once whether the open file is still the one at the path
    // (it does so by itself at most once a second). For tests.
    void Recheck();

private:
    void rotateLocked();
    // False when the file was removed, replaced or its directory taken away since it was opened.
    bool stillAtPathLocked() const;

    std::mutex mu_;
    std::string path_;
    std::unique_ptr<platform::AppendFile> f_;
    int64_t size_ = 0;
    int64_t maxSize_;
    int keep_;
    std::function<Result<void>()> makeDirs_;
    uint64_t openedIdentity_ = 0;
    int64_t checkedAt_ = 0;    // second of the last "still there?" check
    int64_t openFailedAt_ = -1;  // second of the last failed open: no retry within it
};

// "2006-01-02 15:04:05" in local time.
std::string LocalTimestamp();

}  // namespace brivel::svc
