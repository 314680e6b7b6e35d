// A read-only text view's arithmetic apart from painting: positions and the selected range, the
// text a copy puts on the clipboard, the column under the pointer and the scroll position.
// Columns count the string's units (UTF-16 on Windows) and never fall inside a surrogate pair.
#pragma once

#include <compare>
#include <string>
#include <utility>
#include <vector>

namespace brivel::tk {

struct TextPos {
    int line = 0;
    int col = 0;
    auto operator<=>(const TextPos&) const = default;
};

// The range between an anchor and the caret, whichever comes first.
struct TextRange {
    TextPos from, to;
    bool empty() const { return from == to; }
};
TextRange Ordered(TextPos anchor, TextPos caret);

// The text of the range, lines joined with CRLF (as the clipboard and Notepad want them). Positions
// outside the lines are clamped to them.
std::wstring TextOfRange(const std::vector<std::wstring>& lines, TextRange range);

// The columns [first, second) of a line of the given length that the range covers; a line wholly
// inside the range reaches its end. {0, 0} for a line outside it.
std::pair<int, int> ColumnsInRange(TextRange range, int line, int length);

// The column nearest x: extents[i] is the width of the line's first i + 1 units (what
// GetTextExtentExPoint reports); a point past a character's middle goes after it.
int ColumnAtX(const std::wstring& line, const std::vector<int>& extents, int x);

// col clamped to the line and moved off the second half of a surrogate pair.
int SnapColumn(const std::wstring& line, int col);

// The first line shown, kept so that a full page shows where there are lines enough.
int ClampTop(int top, int lineCount, int perPage);
// Whether the last line is in view (new lines then keep it in view).
bool ShowsLastLine(int top, int lineCount, int perPage);

}  // namespace brivel::tk
