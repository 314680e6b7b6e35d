/*
 * Provides reading space in one buffer that doubles up to the line limit; cutLongLine empties it
 * and makes commit drop input through the next line feed.
 */
#include "common/line_splitter.h"

#include <algorithm>

namespace brivel {

LineSplitter::LineSplitter(size_t maxLine, size_t initial) : max_(maxLine) {
    buf_.resize(std::min(initial, maxLine));
}

std::pair<char*, size_t> LineSplitter::space() {
    if (len_ == buf_.size()) {
        if (buf_.size() >= max_) return {nullptr, 0};
        buf_.resize(std::min(buf_.size() * 2, max_));
    }
    return {buf_.data() + len_, buf_.size() - len_};
}

std::string LineSplitter::cutLongLine() {
    std::string head(buf_.data(), len_);
    len_ = scanned_ = 0;
    skipping_ = true;
    return head;
}

}  // namespace brivel
