// The log window's text view: selecting with the mouse and the keys, what a copy puts on the
// clipboard, the selection painted, and scrolling that follows the newest line only while it is
// in view.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32_util.h"
#include "tk/text_view.h"
#include "widget_fixture.h"

namespace brivel::ui {
namespace {

class TextViewTest : public WidgetTest {
protected:
    tk::TextView* view = nullptr;
    void SetUp() override {
        WidgetTest::SetUp();
        auto v = tk::TextView::New(win.get());
        ASSERT_TRUE(v);
        view = *v;
        if (const tk::UiFont* mono = tk::loadFont("Consolas", 9, false)) view->setFont(mono->at(96));
        win->setSize({500, 300});
        win->show();
        win->relayout();
        pump();
    }
    // The middle of the index-th line in view.
    int yOf(int index) const { return 6 + index * view->lineHeight() + view->lineHeight() / 2; }
    static std::vector<std::string> numbered(int count) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) out.push_back("第 " + std::to_string(i) + " 行 · handshake done");
        return out;
    }
};

TEST_F(TextViewTest, MouseSelectsAndCopyPutsTheTextOnTheClipboard) {
    view->setLines({"第一行 alpha", "second 第二行", "third"});
    EXPECT_EQ(view->text(), "第一行 alpha\r\nsecond 第二行\r\nthird");

    // A drag from the start of the first line to past the end of the second.
    send(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, yOf(0)));
    send(view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(2000, yOf(1)));
    send(view, WM_LBUTTONUP, 0, MAKELPARAM(2000, yOf(1)));
    EXPECT_EQ(view->selectedText(), "第一行 alpha\r\nsecond 第二行");
    EmptyClipboardOf(view->hwnd());
    sendWithCtrl(view, 'C');
    EXPECT_EQ(ClipboardText(view->hwnd()), "第一行 alpha\r\nsecond 第二行");

    // Shift+click moves the end and keeps the start; moving back before the start selects backwards.
    send(view, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(2000, yOf(2)));
    send(view, WM_LBUTTONUP, 0, MAKELPARAM(2000, yOf(2)));
    EXPECT_EQ(view->selectedText(), view->text());
    send(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2000, yOf(1)));
    send(view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1, yOf(1)));
    EXPECT_EQ(view->selectedText(), "second 第二行");

    // A column falls between characters, CJK ones included: the nearer edge of the one under the pointer.
    const tk::TextPos start = view->posAt(1, yOf(0)), end = view->posAt(2000, yOf(0));
    EXPECT_EQ(start, (tk::TextPos{0, 0}));
    EXPECT_EQ(end, (tk::TextPos{0, 9}));
    SIZE cjk{};
    {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(view->hwnd(), WM_GETFONT, 0, 0)));
        GetTextExtentPoint32W(dc, L"第", 1, &cjk);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    const int cjkWidth = static_cast<int>(cjk.cx);
    ASSERT_GT(cjkWidth, 4);
    EXPECT_EQ(view->posAt(6 + cjkWidth / 4, yOf(0)).col, 0);
    EXPECT_EQ(view->posAt(6 + cjkWidth * 3 / 4 + 1, yOf(0)).col, 1);
    // Below the last line is the end of the text.
    EXPECT_EQ(view->posAt(1, yOf(20)), (tk::TextPos{2, 5}));

    // Ctrl+A, and nothing copied without a selection (the clipboard keeps what it had).
    sendWithCtrl(view, 'A');
    EXPECT_EQ(view->selectedText(), view->text());
    view->select({1, 2}, {1, 2});
    EmptyClipboardOf(view->hwnd());
    EXPECT_FALSE(view->copySelection());
    EXPECT_EQ(ClipboardText(view->hwnd()), "");

    // A screen reader reads the whole text.
    std::wstring buf(256, L'\0');
    buf.resize(static_cast<size_t>(GetWindowTextW(view->hwnd(), buf.data(), 256)));
    EXPECT_EQ(win32::Narrow(buf), view->text());
}

TEST_F(TextViewTest, SelectionIsPaintedInTheThemeColour) {
    view->setLines({"alpha beta", "gamma"});
    Dib d(480, 200);
    auto selectionPixels = [&] {
        d.fill(kBase);
        SendMessageW(view->hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(d.dc()), PRF_CLIENT);
        return d.countOf(colTextSelection, {0, 0, 480, yOf(1) + view->lineHeight()});
    };
    EXPECT_EQ(selectionPixels(), 0);
    view->select({0, 0}, {0, 5});
    EXPECT_GT(selectionPixels(), 0);
}

TEST_F(TextViewTest, FollowsTheNewestLineOnlyWhileItIsInView) {
    const int perPage = view->linesPerPage();
    ASSERT_GT(perPage, 3);
    view->setLines(numbered(5000));
    EXPECT_EQ(view->topLine(), 5000 - perPage) << "opens at the newest line";
    view->setLines(numbered(5001));
    EXPECT_EQ(view->topLine(), 5001 - perPage) << "and stays with it";

    // Scrolled up, the user's place stays when lines come in.
    send(view, WM_VSCROLL, SB_PAGEUP, 0);
    EXPECT_EQ(view->topLine(), 5001 - 2 * perPage);
    view->setLines(numbered(5002));
    EXPECT_EQ(view->topLine(), 5001 - 2 * perPage);

    // Keys, the wheel and the bar's ends.
    send(view, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(view->topLine(), 5002 - 2 * perPage);
    UINT perNotch = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
    if (perNotch != WHEEL_PAGESCROLL) {
        POINT pt{20, 20};
        ClientToScreen(view->hwnd(), &pt);
        send(view, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(pt.x, pt.y));
        EXPECT_EQ(view->topLine(), 5002 - 2 * perPage + static_cast<int>(perNotch));
    }
    send(view, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(view->topLine(), 0);
    sendWithCtrl(view, VK_END);
    EXPECT_EQ(view->topLine(), 5002 - perPage);
    SCROLLINFO si{sizeof(si), SIF_ALL};
    GetScrollInfo(view->hwnd(), SB_VERT, &si);
    EXPECT_EQ(si.nPos, 5002 - perPage) << "the thumb moved with it";
    EXPECT_EQ(si.nMax, 5001);
    EXPECT_EQ(static_cast<int>(si.nPage), perPage);

    // The same lines again keep the selection; new ones clear it.
    view->select({4990, 0}, {4990, 3});
    view->setLines(numbered(5002));
    EXPECT_EQ(view->selectedText(), "第 4");
    view->setLines(numbered(5003));
    EXPECT_EQ(view->selectedText(), "");
    view->setLines({});
    EXPECT_EQ(view->topLine(), 0);
    EXPECT_EQ(view->text(), "");
}

}  // namespace
}  // namespace brivel::ui
