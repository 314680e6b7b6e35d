// The text view's positions, ranges, columns and scrolling limits, apart from painting.
#include "tk/text_selection.h"

#include <algorithm>

namespace brivel::tk {
namespace {

bool isLowSurrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

TextPos clamped(const std::vector<std::wstring>& lines, TextPos p) {
    if (lines.empty()) return {};
    const int last = static_cast<int>(lines.size()) - 1;
    if (p.line < 0) return {0, 0};
    if (p.line > last) return {last, static_cast<int>(lines.back().size())};
    return {p.line, SnapColumn(lines[static_cast<size_t>(p.line)], p.col)};
}

}  // namespace

TextRange Ordered(TextPos anchor, TextPos caret) {
    return anchor <= caret ? TextRange{anchor, caret} : TextRange{caret, anchor};
}

std::wstring TextOfRange(const std::vector<std::wstring>& lines, TextRange range) {
    const TextPos from = clamped(lines, range.from), to = clamped(lines, range.to);
    if (lines.empty() || !(from < to)) return {};
    std::wstring out;
    for (int line = from.line; line <= to.line; ++line) {
        const std::wstring& text = lines[static_cast<size_t>(line)];
        const auto [first, last] = ColumnsInRange({from, to}, line, static_cast<int>(text.size()));
        if (line > from.line) out += L"\r\n";
        out.append(text, static_cast<size_t>(first), static_cast<size_t>(last - first));
    }
    return out;
}

std::pair<int, int> ColumnsInRange(TextRange range, int line, int length) {
    if (range.empty() || line < range.from.line || line > range.to.line) return {0, 0};
    const int first = line == range.from.line ? std::clamp(range.from.col, 0, length) : 0;
    const int last = line == range.to.line ? std::clamp(range.to.col, 0, length) : length;
    return {first, std::max(first, last)};
}

int ColumnAtX(const std::wstring& line, const std::vector<int>& extents, int x) {
    const int n = std::min(static_cast<int>(line.size()), static_cast<int>(extents.size()));
    int left = 0;
    for (int i = 0; i < n; ++i) {
        const int right = extents[static_cast<size_t>(i)];
        if (x < left + (right - left + 1) / 2) return SnapColumn(line, i);
        left = right;
    }
    return n;
}

int SnapColumn(const std::wstring& line, int col) {
    col = std::clamp(col, 0, static_cast<int>(line.size()));
    if (col > 0 && col < static_cast<int>(line.size()) && isLowSurrogate(line[static_cast<size_t>(col)])) --col;
    return col;
}

int ClampTop(int top, int lineCount, int perPage) {
    return std::clamp(top, 0, std::max(0, lineCount - std::max(1, perPage)));
}

bool ShowsLastLine(int top, int lineCount, int perPage) {
    return top + std::max(1, perPage) >= lineCount;
}

}  // namespace brivel::tk
