// A read-only text of many lines the user can scroll, select and copy, painted by the kit: only the
// lines in view are drawn, so a page paints as fast with 5,000 lines held as with 50. The mouse
// selects (drag, Shift+click), Ctrl+A selects all, Ctrl+C and the context menu copy; the wheel,
// the scroll bars and the keys scroll. A screen reader reads the whole text (WM_GETTEXT).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "platform/win32_util.h"
#include "tk/text_selection.h"
#include "tk/widgets.h"

namespace brivel::tk {

class TextView : public PaintWidget {
public:
    // The context menu's entries, by their command ids (1, 2).
    static constexpr const char* kMenuItems[2] = {"复制", "全选"};

    static Result<TextView*> New(tk::Widget* parent);

    // The lines joined with CRLF.
    std::string text() const;
    // Shows these lines. The same lines again change nothing (the selection and the scroll stay);
    // new ones clear the selection and, when the last line was in view, keep the last line in view.
    void setLines(const std::vector<std::string>& lines);
    int lineCount() const { return static_cast<int>(lines_.size()); }

    int topLine() const { return top_; }
    int lineHeight() const { return lineHeight_; }
    int linesPerPage() const;
    void scrollToLine(int top);
    // The text position nearest a point in client pixels.
    TextPos posAt(int x, int y) const;

    void select(TextPos anchor, TextPos caret);
    void selectAll();
    std::string selectedText() const;
    // Puts the selection on the clipboard; false when nothing is selected or the clipboard refused.
    [[nodiscard]] bool copySelection();

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    std::string accessibleText() override { return text(); }
    bool onKey(WPARAM key) override;
    LRESULT extraDlgCode() override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

private:
    TextView() = default;
    void paint(HDC dc, const tk::Rect& rc, int dpi);
    // WM_PAINT through a back buffer kept between paints (made again when the size changes).
    void paintPage();
    // Line height and widths in the current font.
    void measure();
    void updateScrollBars();
    void scrollLines(int delta);
    void scrollPixels(int delta);
    void onScrollBar(int bar, int code);
    void onMouse(UINT msg, int x, int y, WPARAM keys);
    void showMenu(int x, int y);
    int pad() const;

    std::vector<std::string> source_;  // as given, to see that a refresh brought nothing new
    std::vector<std::wstring> lines_;  // as copied
    std::vector<std::wstring> drawn_;  // as painted: tabs and control characters as spaces
    std::vector<int> widths_;
    int widest_ = 0;
    int lineHeight_ = 16;
    int top_ = 0;   // first line in view
    int left_ = 0;  // pixels scrolled to the right
    int wheelRest_ = 0;
    TextPos anchor_, caret_;
    bool dragging_ = false;
    HFONT font_ = nullptr;
    // Declared in this order so the DC goes before the bitmap selected into it.
    win32::UniqueGdi bufferBitmap_;
    win32::UniqueDc bufferDc_;
    SIZE bufferSize_{};
};

}  // namespace brivel::tk
