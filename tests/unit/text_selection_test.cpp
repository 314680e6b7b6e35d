// The text view's selection, copy text, hit test and scroll rules.
#include "tk/text_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::tk {
namespace {

const std::vector<std::wstring> kLines = {L"2026-12-16 服务启动", L"ping", L"", L"节点 10.126.0.7 握手完成"};

TEST(TextSelection, CopiedTextTable) {
    struct Case {
        TextPos anchor, caret;
        std::wstring text;
    } cases[] = {
        {{0, 0}, {0, 0}, L""},                                                              // nothing selected
        {{0, 11}, {0, 15}, L"服务启动"},                                                    // inside one line
        {{0, 15}, {0, 11}, L"服务启动"},                                                    // selected backwards
        {{0, 11}, {1, 2}, L"服务启动\r\npi"},                                               // across a line break
        {{1, 4}, {3, 2}, L"\r\n\r\n节点"},                                                  // through an empty line
        {{0, 0}, {3, 99}, L"2026-12-16 服务启动\r\nping\r\n\r\n节点 10.126.0.7 握手完成"},  // all, end clamped
        {{-5, 3}, {0, 4}, L"2026"},                                                         // a line before the first
        {{2, 0}, {9, 0}, L"\r\n节点 10.126.0.7 握手完成"},                                  // a line past the last
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextOfRange(kLines, Ordered(c.anchor, c.caret)), c.text)
            << c.anchor.line << ":" << c.anchor.col << " → " << c.caret.line << ":" << c.caret.col;
    }
    EXPECT_EQ(TextOfRange({}, {{0, 0}, {5, 5}}), L"");
}

TEST(TextSelection, ColumnsCoveredPerLine) {
    const TextRange r{{1, 2}, {3, 5}};
    EXPECT_EQ(ColumnsInRange(r, 0, 10), std::make_pair(0, 0));
    EXPECT_EQ(ColumnsInRange(r, 1, 4), std::make_pair(2, 4));
    EXPECT_EQ(ColumnsInRange(r, 2, 7), std::make_pair(0, 7));
    EXPECT_EQ(ColumnsInRange(r, 3, 3), std::make_pair(0, 3)) << "a column past the end is the end";
    EXPECT_EQ(ColumnsInRange(r, 4, 10), std::make_pair(0, 0));
    EXPECT_EQ(ColumnsInRange({{2, 3}, {2, 3}}, 2, 10), std::make_pair(0, 0)) << "an empty range covers nothing";
}

TEST(TextSelection, ColumnUnderThePointer) {
    // "ab节": a and b 8 px wide, the CJK character 16.
    const std::wstring line = L"ab节";
    const std::vector<int> extents = {8, 16, 32};
    struct Case {
        int x, col;
    } cases[] = {{-10, 0}, {0, 0}, {3, 0}, {4, 1}, {11, 1}, {12, 2}, {23, 2}, {24, 3}, {500, 3}};
    for (const auto& c : cases) EXPECT_EQ(ColumnAtX(line, extents, c.x), c.col) << "x=" << c.x;

    // A character outside the basic plane takes two units; no column falls between them.
    const std::wstring pair = {L'a', static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), L'b'};
    const std::vector<int> pairExtents = {8, 12, 24, 32};
    EXPECT_EQ(ColumnAtX(pair, pairExtents, 13), 1);
    EXPECT_EQ(ColumnAtX(pair, pairExtents, 19), 3);
    EXPECT_EQ(SnapColumn(pair, 2), 1);
    EXPECT_EQ(SnapColumn(pair, 3), 3);
    EXPECT_EQ(SnapColumn(pair, 40), 4);
    EXPECT_EQ(SnapColumn(pair, -1), 0);
}

TEST(TextSelection, ScrollPosition) {
    EXPECT_EQ(ClampTop(0, 0, 30), 0);
    EXPECT_EQ(ClampTop(10, 20, 30), 0) << "fewer lines than a page: from the first";
    EXPECT_EQ(ClampTop(4990, 5000, 30), 4970) << "a full page at the end";
    EXPECT_EQ(ClampTop(-3, 5000, 30), 0);
    EXPECT_EQ(ClampTop(5, 5000, 0), 5) << "no room yet counts as one line";
    EXPECT_TRUE(ShowsLastLine(4970, 5000, 30));
    EXPECT_FALSE(ShowsLastLine(4969, 5000, 30));
    EXPECT_TRUE(ShowsLastLine(0, 0, 30));
}

}  // namespace
}  // namespace brivel::tk
