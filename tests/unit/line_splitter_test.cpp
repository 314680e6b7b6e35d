// The one line splitter of the pipe server, the core's output pump and the pipe client: lines
// across reads, the last line without a line feed, and a line over the limit given up whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/line_splitter.h"

namespace brivel {
namespace {

// Feeds text in pieces of `step` bytes; a full buffer gives up the line, as the core's pump does.
std::vector<std::string> split(const std::string& text, size_t step, size_t maxLine, std::string* cut = nullptr) {
    LineSplitter lines(maxLine, 4);
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        auto [buf, room] = lines.space();
        if (!buf) {
            const std::string head = lines.cutLongLine();
            if (cut) *cut = head;
            continue;
        }
        const size_t n = std::min({room, step, text.size() - at});
        text.copy(buf, n, at);
        at += n;
        lines.commit(n, [&](std::string_view l) { out.emplace_back(l); });
    }
    if (!lines.rest().empty()) out.emplace_back(lines.rest());
    return out;
}

TEST(LineSplitter, LinesAcrossReadsInEveryPieceSize) {
    const std::string text = "one\ntwo\r\n\nthree-is-longer\nlast";
    const std::vector<std::string> want = {"one", "two\r", "", "three-is-longer", "last"};
    for (size_t step : {1u, 2u, 3u, 5u, 7u, 64u}) EXPECT_EQ(split(text, step, 1024), want) << "step " << step;
}

TEST(LineSplitter, ALineOverTheLimitIsGivenUpToItsLineFeed) {
    std::string cut;
    // 8 bytes at most: "0123456789abc" is cut after 8, the rest of it dropped, the next kept.
    EXPECT_EQ(split("ok\n0123456789abc\nnext\n", 3, 8, &cut), (std::vector<std::string>{"ok", "next"}));
    EXPECT_EQ(cut, "01234567");
    // The stream ends inside the given-up line: no last line.
    EXPECT_EQ(split("ok\n0123456789abc", 3, 8), (std::vector<std::string>{"ok"}));
    // A line of exactly the limit with its line feed fits.
    EXPECT_EQ(split("1234567\n", 2, 8), (std::vector<std::string>{"1234567"}));
}

TEST(LineSplitter, FullBufferIsReportedNotGrownPastTheLimit) {
    LineSplitter lines(8, 4);
    size_t total = 0;
    for (;;) {
        auto [buf, room] = lines.space();
        if (!buf) break;
        std::fill(buf, buf + room, 'x');
        lines.commit(room, [](std::string_view) { FAIL() << "no line feed was given"; });
        total += room;
    }
    EXPECT_EQ(total, 8u);
    EXPECT_TRUE(lines.tooLong());
}

}  // namespace
}  // namespace brivel
