// Rotating log files: one write per line (or per batch of deferred lines), rotation after the write
// that crossed the limit.
#include "svc/log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "common/path_clean.h"
#include "platform/system.h"

namespace brivel::svc {

namespace {

void appendLocalTimestamp(std::string& out) {
    // Converting to local time is the dearest part of a log line; it changes once a second.
    // The cache is plain data on purpose: with MinGW, a thread_local's destructor runs after the
    // thread's TLS block has been freed, so a std::string here would free memory that another
    // thread may already own (the service ends a thread per pipe connection).
    thread_local std::time_t cachedAt = -1;
    thread_local char cached[32];
    thread_local int cachedLen = 0;
    const std::time_t now = std::time(nullptr);
    if (now != cachedAt) {
        const platform::LocalTime lt = platform::NowLocal();
        const int n = snprintf(cached, sizeof cached, "%04d-%02d-%02d %02d:%02d:%02d", lt.tm.tm_year + 1900,
                               lt.tm.tm_mon + 1, lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec);
        cachedLen = n < 0 ? 0 : std::min(n, static_cast<int>(sizeof cached) - 1);
        cachedAt = now;
    }
    out.append(cached, static_cast<size_t>(cachedLen));
}

// "<time stamp> <message>\n", appended where the line is going rather than built on its own.
void appendStamped(std::string& out, std::string_view message) {
    appendLocalTimestamp(out);
    out += ' ';
    out += message;
    out += '\n';
}

}  // namespace

std::string LocalTimestamp() {
    std::string stamp;
    appendLocalTimestamp(stamp);
    return stamp;
}

Logger::Logger(std::string path, int64_t maxSize, int keep, std::function<Result<void>()> makeDirs, LogFiles files)
    : path_(std::move(path)), maxSize_(maxSize), keep_(keep), makeDirs_(std::move(makeDirs)), files_(std::move(files)) {
    if (!makeDirs_) {
        makeDirs_ = [dir = DirName(path_)]() { return platform::CreateDirectories(dir); };
    }
}

Result<void> Logger::open() {
    MutexLock lock(mu_);
    return openLocked();
}

Result<void> Logger::openLocked() {
    if (auto r = makeDirs_(); !r) return r;
    auto f = files_.open(path_);
    if (!f) return Fail(f.error());
    if (auto size = (*f)->size()) size_ = static_cast<int64_t>(*size);
    f_ = std::move(*f);
    auto st = platform::Stat(path_);
    openedIdentity_ = st ? st->identity : 0;
    return {};
}

bool Logger::stillAtPathLocked() const {
    auto st = platform::Stat(path_);
    return st && st->identity == openedIdentity_;
}

void Logger::Recheck() {
    MutexLock lock(mu_);
    checkedAt_ = -1;
    openFailedAt_ = -1;
}

void Logger::Write(std::string_view message) {
    MutexLock lock(mu_);
    // One write for the waiting lines and this one, in the order they were logged.
    appendStamped(deferred_, message);
    writeLocked(deferred_);
    deferred_.clear();
}

void Logger::WriteDeferred(std::string_view message) {
    MutexLock lock(mu_);
    appendStamped(deferred_, message);
    if (deferred_.size() >= kLogDeferredMax) flushLocked();  // nobody flushing: bounded anyway
}

void Logger::flushLocked() {
    if (deferred_.empty()) return;
    flushedAt_ = std::chrono::steady_clock::now();
    writeLocked(deferred_);
    deferred_.clear();  // keeps its room (at most kLogDeferredMax and a line) for the next lines
}

void Logger::Flush() {
    MutexLock lock(mu_);
    flushLocked();
}

void Logger::FlushIfDue() {
    MutexLock lock(mu_);
    if (!deferred_.empty() && std::chrono::steady_clock::now() - flushedAt_ >= kLogDeferredDelay) flushLocked();
}

Logger::~Logger() {
    MutexLock lock(mu_);
    flushLocked();
}

void Logger::writeLocked(const std::string& text) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (f_ && now != checkedAt_) {
        checkedAt_ = now;
        if (!stillAtPathLocked()) f_.reset();  // writing on would only feed a file nobody sees
    }
    if (!f_) {
        if (now == openFailedAt_) return;
        if (!openLocked()) {
            openFailedAt_ = now;
            return;
        }
        openFailedAt_ = -1;
    }
    // The last write stopped inside a line (the disk was full): that line ends here first.
    std::string ended;
    const std::string* out = &text;
    if (cutIn_ && *cutIn_ == openedIdentity_) {
        ended.reserve(text.size() + 1);
        ended += '\n';
        ended += text;
        out = &ended;
    }
    auto n = f_->write(*out);
    if (n && *n == out->size()) {
        cutIn_.reset();
        size_ += static_cast<int64_t>(*n);
        if (size_ > maxSize_) rotateLocked();
        return;
    }
    // The disk took part of it, or nothing, or said it failed (a failed write may still have put
    // part of it there: the file's size tells).
    size_t took = n ? *n : 0;
    bool known = true;
    if (!n) {
        auto now = f_->size();
        known = now.has_value();
        if (known && static_cast<int64_t>(*now) > size_) took = std::min<size_t>(*now - size_, out->size());
    }
    size_ += static_cast<int64_t>(took);
    if (!known || (took > 0 && (*out)[took - 1] != '\n')) cutIn_ = openedIdentity_;
    if (took > 0 && (*out)[took - 1] == '\n') cutIn_.reset();
    if (!n) {
        f_.reset();  // the rest is lost; the next line opens the file again
        return;
    }
    if (size_ > maxSize_) rotateLocked();
}

void Logger::rotateLocked() {
    const auto now = std::chrono::steady_clock::now();
    if (now < rotateAgainAt_) return;
    f_.reset();
    auto numbered = [this](int i) { return path_ + "." + std::to_string(i); };
    auto gone = [](const Result<void>& r) { return r || platform::IsNotFound(r.error()); };
    auto retryLater = [&](const Error& why) REQUIRES(mu_) {
        rotateAgainAt_ = now + kLogRotateRetry;
        // On with the same file, over its limit for now; when even that fails the next line tries.
        if (openLocked()) noteRotationTroubleLocked(fmt::format("日志轮换失败, 继续写入当前文件: {}", why.message));
    };
    // A name nothing has (not even what a rotation cut short by a crash left behind), so moving
    // the file there replaces nothing.
    const auto stamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string aside = path_ + ".rotating-" + std::to_string(stamp) + "-" + std::to_string(++asideCount_);
    bool copied = false;
    if (auto moved = files_.moveAside(path_, aside); !moved) {
        // Another program holds the file and does not let it be deleted (a viewer, an
        // administrator's Get-Content -Wait): what it holds is copied aside, and the file emptied
        // in place once the copy is where the oldest lines go.
        if (auto copy = files_.copyToNew(path_, aside); !copy) return retryLater(copy.error());
        copied = true;
    }
    // Only now are the old files shifted; a step that fails stops the shifting, and the lines
    // moved aside keep the name they have (nothing replaced, nothing lost).
    Result<void> shifted;
    for (int i = keep_ - 1; i >= 1 && shifted; --i) {
        if (i + 1 == keep_) shifted = files_.remove(numbered(i + 1));
        if (gone(shifted)) shifted = files_.replace(numbered(i), numbered(i + 1));
        if (gone(shifted)) shifted = Ok();
    }
    if (shifted) shifted = keep_ >= 1 ? files_.replace(aside, numbered(1)) : files_.remove(aside);
    if (copied) {
        if (auto emptied = files_.truncate(path_); !emptied) return retryLater(emptied.error());  // in both: none lost
    }
    size_ = 0;
    // A failed open leaves f_ none: the next line tries again.
    if (!openLocked()) return;
    if (!shifted) {
        noteRotationTroubleLocked(fmt::format("日志轮换未完成, 移开的旧行留在 {}: {}", aside, shifted.error().message));
    } else {
        rotationTroubleSaid_ = false;
    }
}

void Logger::noteRotationTroubleLocked(const std::string& message) {
    if (rotationTroubleSaid_) return;
    std::string line;
    appendStamped(line, message);
    auto n = f_->write(line);
    if (!n) return;  // said next time
    size_ += static_cast<int64_t>(*n);
    rotationTroubleSaid_ = true;
}

std::optional<std::vector<std::string>> Logger::Tail(int n) {
    Flush();
    auto content = platform::ReadOwnFile(path_);
    if (!content) return std::nullopt;
    std::string_view text = *content;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find('\n', start);
        if (pos == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    if (n <= 0 || lines.size() <= static_cast<size_t>(n)) return lines;
    return std::vector<std::string>(lines.end() - n, lines.end());
}

void Logger::Close() {
    MutexLock lock(mu_);
    flushLocked();
    f_.reset();
}

}  // namespace brivel::svc
