// Splits a byte stream into lines: the pipe server's requests, the core's output, the pipe
// client's reply. The caller reads into space() and hands the count to commit().
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace brivel {

class LineSplitter {
public:
    // Lines of at most maxLine bytes including the line feed; the buffer starts smaller.
    explicit LineSplitter(size_t maxLine, size_t initial = 8192);

    // Free space to read into (the buffer grows up to the limit); empty when the line held has
    // reached the limit (see tooLong and cutLongLine).
    std::pair<char*, size_t> space();

    // Takes n bytes read into space(); calls onLine(std::string_view) for every complete line,
    // without its line feed. The rest of a line given up by cutLongLine is dropped, not a line.
    template <class F>
    void commit(size_t n, F&& onLine) {
        len_ += n;
        size_t start = 0;
        while (scanned_ < len_) {
            const void* hit = std::memchr(buf_.data() + scanned_, '\n', len_ - scanned_);
            if (!hit) {
                scanned_ = len_;
                break;
            }
            const size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - buf_.data());
            if (!skipping_) onLine(std::string_view(buf_.data() + start, pos - start));
            skipping_ = false;
            start = pos + 1;
            scanned_ = start;
        }
        if (skipping_) start = len_;  // still inside the given-up line
        if (start > 0) {
            std::memmove(buf_.data(), buf_.data() + start, len_ - start);
            len_ -= start;
            scanned_ = scanned_ > start ? scanned_ - start : 0;
        }
    }

    // The last line when the stream ended without a line feed (empty when there is none).
    std::string_view rest() const { return skipping_ ? std::string_view() : std::string_view(buf_.data(), len_); }
    bool tooLong() const { return len_ >= max_; }

    // Gives up the line that reached the limit: returns what arrived of it, and drops the rest of
    // it as it comes, up to its line feed.
    std::string cutLongLine();

private:
    std::string buf_;
    size_t len_ = 0;
    size_t scanned_ = 0;  // bytes already searched for a line feed
    size_t max_;
    bool skipping_ = false;
};

}  // namespace brivel
