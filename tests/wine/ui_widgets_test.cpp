// The widget kit under Wine: primitives and widgets painted into 32-bit DIB sections, and
// behaviour with real windows and synthesized messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/win32_util.h"
#include "support/wait.h"
#include "ui/display.h"
#include "ui/notify_icon.h"
#include "ui/gfx.h"
#include "ui/panels.h"
#include "ui/widgets.h"

namespace brivel::ui {
namespace {

// A top-down 32-bit DIB section to paint into; pixels read back as COLORREF.
class Dib {
public:
    Dib(int w, int h) : w_(w), h_(h) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bmp_);
        fill(Rgb(0x123456));
    }
    ~Dib() {
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    void fill(Color c) {
        GdiFlush();
        for (int i = 0; i < w_ * h_; ++i) bits_[i] = toBgr(c);
    }
    Color at(int x, int y) const {
        GdiFlush();
        const uint32_t v = bits_[y * w_ + x];
        return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
    }
    int countOf(Color c, tk::Rect r) const {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) n += at(x, y) == c;
        return n;
    }

private:
    static uint32_t toBgr(Color c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
    int w_, h_;
    HDC dc_;
    HBITMAP bmp_;
    HGDIOBJ old_;
    uint32_t* bits_ = nullptr;
};

constexpr Color kRed = Rgb(0xFF0000);
constexpr Color kBase = Rgb(0x123456);

TEST(Primitives, FillRectAndRoundRect) {
    Dib d(40, 40);
    tk::Gfx g{d.dc()};
    g.fillRect({5, 5, 0, 10}, kRed);
    g.fillRect({5, 5, 10, -1}, kRed);
    EXPECT_EQ(d.countOf(kRed, {0, 0, 40, 40}), 0);
    g.fillRect({5, 5, 10, 10}, kRed);
    EXPECT_EQ(d.countOf(kRed, {0, 0, 40, 40}), 100);

    d.fill(kBase);
    g.roundRect({0, 0, 40, 40}, 0, kRed, kNoColor, 1);  // radius 0: a plain rectangle
    EXPECT_EQ(d.at(0, 0), kRed);
    d.fill(kBase);
    g.roundRect({0, 0, 40, 40}, 8, kNoColor, kRed, 1);  // outline only
    EXPECT_EQ(d.at(20, 0), kRed);
    EXPECT_EQ(d.at(20, 20), kBase);
    d.fill(kBase);
    g.roundRect({0, 0, 40, 40}, 8, kRed, kRed, 0);  // border width 0: fill only, corners round
    EXPECT_EQ(d.at(20, 20), kRed);
    EXPECT_EQ(d.at(0, 0), kBase);
}

TEST(Primitives, ClipRoundSquareTop) {
    Dib d(60, 40);
    tk::Gfx g{d.dc()};
    g.clipRound({0, 0, 60, 40}, 12, true, [&] { g.fillRect({0, 0, 60, 40}, kRed); });
    EXPECT_EQ(d.at(0, 0), kRed);       // top corners square
    EXPECT_EQ(d.at(59, 0), kRed);
    EXPECT_EQ(d.at(0, 39), kBase);     // bottom corners rounded
    EXPECT_EQ(d.at(59, 39), kBase);
    EXPECT_EQ(d.at(30, 39), kRed);
}

TEST(Primitives, GradientEnds) {
    Dib d(200, 10);
    tk::Gfx g{d.dc()};
    g.gradient({0, 0, 200, 10}, colAccent, colAccentEnd, true);
    EXPECT_EQ(d.at(0, 5), colAccent);
    EXPECT_EQ(d.at(199, 5), colAccentEnd);
}

TEST(Primitives, TextAndFonts) {
    Dib d(100, 30);
    tk::Gfx g{d.dc()};
    const tk::UiFont* f = tk::loadFont("Microsoft YaHei UI", 9, false);
    g.text("", f, kRed, {0, 0, 100, 30}, DT_VCENTER);
    tk::UiFont none;  // no handle
    g.text("Hello", &none, kRed, {0, 0, 100, 30}, DT_VCENTER);
    g.text("Hello", nullptr, kRed, {0, 0, 100, 30}, DT_VCENTER);
    EXPECT_EQ(d.countOf(kBase, {0, 0, 100, 30}), 3000);
    g.text("Hello", f, kRed, {0, 0, 100, 30}, DT_VCENTER);
    EXPECT_LT(d.countOf(kBase, {0, 0, 100, 30}), 3000);

    EXPECT_EQ(tk::loadFont("Microsoft YaHei UI", 9, true), tk::loadFont("Microsoft YaHei UI", 9, true));
    EXPECT_NE(tk::loadFont("Microsoft YaHei UI", 9, true), tk::loadFont("Microsoft YaHei UI", 9, false));
    EXPECT_EQ(tk::fontCacheKey("F", 9, true), std::string("F\0" "9\0b", 5));
    EXPECT_EQ(tk::fontCacheKey("F", -3, false), std::string("F\0-3\0r", 6));
    const std::pair<int, int> heights[] = {{8, -11}, {9, -13}, {15, -21}, {19, -26}};
    for (auto [pt, h] : heights) EXPECT_EQ(tk::fontHeight(pt, 96), h) << pt;
    ASSERT_EQ(tk::dpiY(), 96);
    LOGFONTW lf{};
    GetObjectW(tk::loadFont("Microsoft YaHei UI", 15, true)->h, sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -21);
    EXPECT_EQ(lf.lfWeight, 700);
    // At another monitor's DPI: the same font, its own size, made once.
    const tk::UiFont* big = tk::loadFont("Microsoft YaHei UI", 15, true);
    EXPECT_EQ(big->at(144), big->at(144));
    EXPECT_EQ(big->at(96), big->h);
    GetObjectW(big->at(144), sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, tk::fontHeight(15, 144));
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
    ASSERT_NE(tk::walkFont(), nullptr);
    EXPECT_EQ(tk::walkFont(), tk::walkFont());
}

TEST(Primitives, Circle) {
    Dib d(30, 30);
    tk::fillCircle(d.dc(), 15, 15, 6, kRed);
    EXPECT_EQ(d.at(15, 15), kRed);
    EXPECT_EQ(d.at(15, 21), kRed);
    EXPECT_EQ(d.at(15, 23), kBase);
    EXPECT_EQ(d.at(10, 10), kBase);
}

// Widgets live in a window of their own for each test.
class WidgetTest : public ::testing::Test {
protected:
    std::unique_ptr<tk::MainWindow> win;
    void SetUp() override {
        auto w = tk::MainWindow::New("widget test");
        ASSERT_TRUE(w);
        win = std::move(*w);
        win->setLayout(tk::vboxLayout(tk::Margins{}, 0));
        win->setSize({400, 300});
    }
    void pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    static void send(tk::Widget* w, UINT msg, WPARAM wp = 0, LPARAM lp = MAKELPARAM(5, 5)) {
        SendMessageW(w->hwnd(), msg, wp, lp);
    }
};

// Calls posted from other threads while a message box is open wait for it to close and keep their
// order, also when the box was opened by a posted call itself.
TEST_F(WidgetTest, PostedCallsWaitForAnOpenMessageBoxAndKeepTheirOrder) {
    ASSERT_TRUE(tk::App::Get().init());
    std::vector<std::string> events;  // GUI thread only
    bool boxOpen = false;
    constexpr UINT kClose = WM_APP + 7;
    const std::wstring title = L"modal test " + std::to_wstring(GetCurrentProcessId());
    win->hooks.push_back([&](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != kClose) return std::nullopt;
        events.push_back("close");
        PostMessageW(FindWindowW(L"#32770", title.c_str()), WM_COMMAND, IDOK, 0);
        return 0;
    });
    auto note = [&](std::string name) { return [&events, &boxOpen, name] { events.push_back(boxOpen ? name + " inside" : name); }; };
    // Waits for the box, posts two calls, then asks for the box to close. The close request is
    // posted after the calls' wake-ups, so the box's own loop has seen those first.
    auto helper = [&](std::string a, std::string b) {
        return std::thread([&, a, b] {
            ASSERT_TRUE(testing::Eventually([&] { return FindWindowW(L"#32770", title.c_str()) != nullptr; }));
            tk::App::Get().post(note(a));
            tk::App::Get().post(note(b));
            PostMessageW(win->hwnd(), kClose, 0, 0);
        });
    };
    auto openBox = [&] {
        boxOpen = true;
        tk::MessageBox(win.get(), win32::Narrow(title), "wait", tk::BoxStyle::Warning);
        boxOpen = false;
    };

    std::thread first = helper("1", "2");
    openBox();
    first.join();
    pump();
    EXPECT_EQ(events, (std::vector<std::string>{"close", "1", "2"}));

    events.clear();
    std::thread second;
    tk::App::Get().post([&] {
        events.push_back("A start");
        second = helper("B", "C");
        openBox();
        events.push_back("A end");
    });
    EXPECT_TRUE(testing::Eventually([&] {
        pump();
        return events.size() >= 5;
    }));
    second.join();
    EXPECT_EQ(events, (std::vector<std::string>{"A start", "close", "A end", "B", "C"}));
}

// Tab and Shift+Tab walk the edits and the clickable widgets in the order they were made, through
// nested containers, past a disabled button; Enter in an edit asks the window for its default action.
TEST_F(WidgetTest, TabOrderAndEnter) {
    auto row = tk::Composite::New(win.get());
    ASSERT_TRUE(row);
    (*row)->setLayout(tk::hboxLayout(tk::Margins{}, 0));
    auto first = tk::LineEdit::New(*row);
    auto inner = tk::Composite::New(*row);
    ASSERT_TRUE(first && inner);
    (*inner)->setLayout(tk::vboxLayout(tk::Margins{}, 0));
    auto second = tk::LineEdit::New(*inner);
    auto label = tk::TextLabel::New(*inner, "x", tk::loadFont("Microsoft YaHei UI", 9, false), colTextDim, colBg, 0, 0);
    auto select = tk::SelectBox::New(*inner, {"a", "b", "c"}, 0);
    auto button = tk::CapsuleButton::New(win.get(), "连 接", tk::btnPrimary);
    auto off = tk::CapsuleButton::New(win.get(), "断 开", tk::btnSecondary);
    auto check = tk::CheckBox::New(win.get(), "开机自启", false);
    ASSERT_TRUE(second && label && select && button && off && check);
    int clicks = 0, defaults = 0;
    (*button)->setClickable([&] { ++clicks; });
    (*off)->setClickable([] {});
    (*off)->setEnabled(false);
    win->onDefault = [&] { ++defaults; };
    win->show();

    auto key = [&](HWND target, WPARAM vk, bool shift = false) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(keys);
        MSG m{target, WM_KEYDOWN, vk, 0, 0, {0, 0}};
        if (!IsDialogMessageW(win->hwnd(), &m)) DispatchMessageW(&m);
        keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);
    };
    const std::vector<HWND> order = {(*first)->hwnd(), (*second)->hwnd(), (*select)->hwnd(), (*button)->hwnd(),
                                     (*check)->hwnd()};
    SetFocus(order[0]);
    for (size_t i = 1; i <= order.size(); ++i) {
        key(GetFocus(), VK_TAB);
        EXPECT_EQ(GetFocus(), order[i % order.size()]) << "Tab " << i;
    }
    for (size_t i = order.size(); i-- > 0;) {
        key(GetFocus(), VK_TAB, true);
        EXPECT_EQ(GetFocus(), order[i]) << "Shift+Tab to " << i;
    }

    key(order[0], VK_RETURN);
    EXPECT_EQ(defaults, 1);
    key((*button)->hwnd(), VK_RETURN);  // the focused button takes Enter itself
    key((*button)->hwnd(), VK_SPACE);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(defaults, 1);
    key((*select)->hwnd(), VK_DOWN);
    EXPECT_EQ((*select)->selIndex(), 1);
}

// Moved to a monitor of another scale: the window takes the suggested rectangle, its widgets lay
// out and paint at the new DPI, and the owner hears of it.
TEST_F(WidgetTest, DpiChangeTakesTheSuggestedRectangleAndTheNewDpi) {
    auto label =
        tk::TextLabel::New(win.get(), "x", tk::loadFont("Microsoft YaHei UI", 9, false), colTextDim, colBg, 0, 0);
    ASSERT_TRUE(label);
    (*label)->setFixedHeight(20);
    int told = 0;
    win->onDpiChanged = [&](int dpi) { told = dpi; };
    EXPECT_EQ((*label)->dpi(), 96);
    RECT suggested{10, 20, 610, 470};
    SendMessageW(win->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(told, 144);
    EXPECT_EQ(win->dpi(), 144);
    EXPECT_EQ((*label)->dpi(), 144);
    RECT now{};
    GetWindowRect(win->hwnd(), &now);
    EXPECT_EQ(now.left, 10);
    EXPECT_EQ(now.top, 20);
    EXPECT_EQ(now.right - now.left, 600);
    EXPECT_EQ(now.bottom - now.top, 450);
    EXPECT_EQ((*label)->bounds().h, 30);  // 20 at 96 DPI
}

// Laying out again what is already in place moves no window (each move costs the whole subtree a
// round of messages, and the window's first showing repeats the layout); a change of DPI still
// lays out every box, also one whose own size stays the same while its gaps scale.
TEST_F(WidgetTest, RelayoutMovesOnlyWhatChangesAndADpiChangeReachesEveryBox) {
    auto box = tk::Composite::New(win.get());
    ASSERT_TRUE(box);  // fills the window
    (*box)->setLayout(tk::vboxLayout(tk::Margins{10, 10, 10, 10}, 0));
    auto label = tk::TextLabel::New(*box, "x", tk::loadFont("Microsoft YaHei UI", 9, false), colTextDim, colBg, 0, 0);
    ASSERT_TRUE(label);
    (*label)->setFixedHeight(20);
    int moves = 0;
    (*label)->hooks.push_back([&](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_WINDOWPOSCHANGED) ++moves;
        return std::nullopt;
    });
    win->relayout();
    (*box)->relayout();
    EXPECT_EQ((*label)->bounds().y, 10);
    const int afterFirst = moves;
    EXPECT_GE(afterFirst, 1);
    win->relayout();
    (*box)->relayout();
    SendMessageW(win->hwnd(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(win->clientRect().w, win->clientRect().h));
    EXPECT_EQ(moves, afterFirst) << "a relayout with nothing changed moved the label";

    // The window keeps its rectangle, so the box keeps its size; the label's margin doubles.
    const tk::Rect boxBefore = (*box)->bounds();
    RECT same{};
    GetWindowRect(win->hwnd(), &same);
    SendMessageW(win->hwnd(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&same));
    EXPECT_EQ((*box)->bounds().w, boxBefore.w);
    EXPECT_EQ((*box)->bounds().h, boxBefore.h);
    EXPECT_EQ((*label)->bounds().y, 20);
    EXPECT_EQ((*label)->bounds().h, 40);
}

// A control's colour question goes to its parent, and the control's own widget answers it: the
// edit's text colour on the background of the box it sits in.
TEST_F(WidgetTest, AnEditAnswersItsColourQuestionThroughItsParent) {
    auto box = tk::Composite::New(win.get());
    ASSERT_TRUE(box);
    (*box)->setBackground(RGB(0x12, 0x34, 0x56));
    auto edit = tk::LineEdit::New(*box);
    ASSERT_TRUE(edit);
    (*edit)->setTextColor(RGB(0xAB, 0xCD, 0xEF));
    HDC dc = GetDC((*edit)->hwnd());
    const LRESULT brush = SendMessageW((*box)->hwnd(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>((*edit)->hwnd()));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), (*box)->backgroundBrush());
    EXPECT_EQ(GetTextColor(dc), RGB(0xAB, 0xCD, 0xEF));
    EXPECT_EQ(GetBkColor(dc), RGB(0x12, 0x34, 0x56));
    // A window that is not one of ours gets the system's answer.
    HWND foreign = CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 10, 10, (*box)->hwnd(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(foreign);
    EXPECT_NE(reinterpret_cast<HBRUSH>(SendMessageW((*box)->hwnd(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                                    reinterpret_cast<LPARAM>(foreign))),
              (*box)->backgroundBrush());
    ReleaseDC((*edit)->hwnd(), dc);
}

// Stands in for the shell: adding fails until the test lets it.
std::atomic<bool> trayAddWorks{false};
std::atomic<int> trayAdds{0};
BOOL WINAPI fakeShell(DWORD message, PNOTIFYICONDATAW) {
    if (message == NIM_ADD) {
        ++trayAdds;
        return trayAddWorks.load();
    }
    if (message == NIM_MODIFY) return trayAddWorks.load();
    return TRUE;
}

// A start at log-on finds no taskbar: the icon is added by the timer once it can be, and at once
// when the taskbar announces itself.
TEST_F(WidgetTest, TrayIconIsAddedLaterWhenTheTaskbarIsNotThereYet) {
    tk::NotifyIcon::SetShellForTests(fakeShell);
    struct Restore {
        ~Restore() { tk::NotifyIcon::SetShellForTests(nullptr); }
    } restore;
    for (const bool byAnnouncement : {false, true}) {
        trayAddWorks = false;
        trayAdds = 0;
        // A window of its own each round: an icon lives as long as its window.
        auto owner = tk::MainWindow::New("tray test");
        ASSERT_TRUE(owner);
        auto icon = tk::NotifyIcon::New(owner->get());
        ASSERT_TRUE(icon);
        std::vector<bool> results;
        (*icon)->onAddResult = [&](bool added) { results.push_back(added); };
        pump();  // the first add, from the message loop: it fails
        EXPECT_FALSE((*icon)->added());
        EXPECT_EQ(trayAdds.load(), 1);
        (*icon)->setToolTip("Brivel Client — 未连接");  // kept for the add
        trayAddWorks = true;
        if (byAnnouncement) {
            SendMessageW((*owner)->hwnd(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
            EXPECT_TRUE((*icon)->added());
        } else {
            EXPECT_TRUE(testing::Eventually([&] {
                pump();
                return (*icon)->added();
            }));  // the retry timer, every 2 s
        }
        EXPECT_EQ(results, std::vector<bool>{true});
        EXPECT_GE(trayAdds.load(), 2);
        EXPECT_EQ((*icon)->toolTip(), "Brivel Client — 未连接");
    }
}

TEST_F(WidgetTest, HoverRepaintsOnceAndLeaveOnlyWhenSet) {
    auto b = tk::CapsuleButton::New(win.get(), "连 接", tk::btnPrimary);
    ASSERT_TRUE(b);
    const int before = (*b)->repaintRequests();
    for (int i = 0; i < 3; ++i) send(*b, WM_MOUSEMOVE);
    EXPECT_EQ((*b)->repaintRequests(), before + 1);
    EXPECT_TRUE(std::get<0>((*b)->states()));
    send(*b, WM_MOUSELEAVE);
    EXPECT_EQ((*b)->repaintRequests(), before + 2);
    EXPECT_FALSE(std::get<0>((*b)->states()));
    send(*b, WM_MOUSELEAVE);  // nothing set: no repaint
    EXPECT_EQ((*b)->repaintRequests(), before + 2);
}

TEST_F(WidgetTest, ClickRules) {
    auto b = tk::CapsuleButton::New(win.get(), "x", tk::btnPrimary);
    ASSERT_TRUE(b);
    int clicks = 0;
    (*b)->setClickable([&] { ++clicks; });
    send(*b, WM_LBUTTONDOWN, MK_LBUTTON);
    send(*b, WM_LBUTTONUP);
    EXPECT_EQ(clicks, 1);
    send(*b, WM_LBUTTONDOWN, MK_LBUTTON);
    (*b)->setEnabled(false);
    send(*b, WM_LBUTTONUP);
    EXPECT_EQ(clicks, 1);  // disabled between press and release: no click
    send(*b, WM_LBUTTONDOWN, MK_LBUTTON);
    send(*b, WM_LBUTTONUP);
    EXPECT_EQ(clicks, 1);  // disabled: no click...
    // ...still the hand
    EXPECT_NE(SendMessageW((*b)->hwnd(), tk::WidgetStateMessage(), 0, 0) & tk::kStateClickable, 0);
    (*b)->setEnabled(true);
    send(*b, WM_RBUTTONDOWN, MK_RBUTTON);
    EXPECT_FALSE(std::get<1>((*b)->states()));
    send(*b, WM_RBUTTONUP);
    EXPECT_EQ(clicks, 1);  // the right button never clicks
    send(*b, WM_LBUTTONDOWN, MK_LBUTTON | MK_RBUTTON);
    EXPECT_FALSE(std::get<1>((*b)->states()));  // a press with another button held does not count
    send(*b, WM_LBUTTONDOWN, MK_LBUTTON);
    send(*b, WM_MOUSELEAVE);  // leaving clears down
    send(*b, WM_LBUTTONUP);
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetTest, LabelRepaintsOnlyOnChangeAndColourAlways) {
    auto l = tk::TextLabel::New(win.get(), "就绪", tk::loadFont("Microsoft YaHei UI", 9, false), colTextDim, colBg, 0, 0);
    ASSERT_TRUE(l);
    const int before = (*l)->repaintRequests();
    (*l)->setText("就绪");
    EXPECT_EQ((*l)->repaintRequests(), before);
    (*l)->setText("别的");
    EXPECT_EQ((*l)->repaintRequests(), before + 1);
    (*l)->setColor(colTextDim);
    EXPECT_EQ((*l)->repaintRequests(), before + 2);
    wchar_t text[32] = {};
    GetWindowTextW((*l)->hwnd(), text, 32);
    EXPECT_EQ(std::wstring(text), L"别的");

    // Right inset: with padR 10 at 144 DPI the rightmost 15 pixels stay free of text.
    auto wide = tk::TextLabel::New(win.get(), std::string(60, 'W'), tk::loadFont("Microsoft YaHei UI", 9, false), kRed,
                               colBg, DT_RIGHT, 0);
    ASSERT_TRUE(wide);
    (*wide)->setPadR(10);
    Dib d(200, 30);
    (*wide)->paint(d.dc(), {0, 0, 200, 30}, 144);
    EXPECT_EQ(d.countOf(colBg, {185, 0, 15, 30}), 15 * 30);
    EXPECT_LT(d.countOf(colBg, {170, 0, 15, 30}), 15 * 30);
}

TEST_F(WidgetTest, ButtonLooks) {
    auto primary = tk::CapsuleButton::New(win.get(), "连 接", tk::btnPrimary);
    auto secondary = tk::CapsuleButton::New(win.get(), "断 开", tk::btnSecondary);
    ASSERT_TRUE(primary && secondary);
    Dib d(140, 36);
    (*primary)->paint(d.dc(), {0, 0, 140, 36}, 96);
    EXPECT_EQ(d.at(0, 0), colCard);          // outside the radius-10 corner
    EXPECT_EQ(d.at(0, 18), colAccent);       // gradient start at the left
    (*primary)->setEnabled(false);
    (*primary)->paint(d.dc(), {0, 0, 140, 36}, 96);
    EXPECT_EQ(d.at(6, 18), colBtnDisabledBg);
    EXPECT_EQ(d.at(70, 0), colBtnDisabledBorder);
    SendMessageW((*primary)->hwnd(), WM_MOUSEMOVE, 0, 0);  // a disabled button ignores hover
    (*primary)->paint(d.dc(), {0, 0, 140, 36}, 96);
    EXPECT_EQ(d.at(6, 18), colBtnDisabledBg);
    (*secondary)->paint(d.dc(), {0, 0, 140, 36}, 96);
    EXPECT_EQ(d.at(70, 0), colBtnSecondaryBorder);
    EXPECT_EQ(d.at(6, 18), colCard);
    SendMessageW((*secondary)->hwnd(), WM_MOUSEMOVE, 0, 0);
    (*secondary)->paint(d.dc(), {0, 0, 140, 36}, 96);
    EXPECT_EQ(d.at(70, 0), colInputFocus);
}

TEST_F(WidgetTest, CheckBoxSquareMarkAndToggle) {
    auto c = tk::CheckBox::New(win.get(), "开机自启", true);
    ASSERT_TRUE(c);
    int toggles = 0;
    bool last = true;
    (*c)->onToggle = [&](bool on) {
        ++toggles;
        last = on;
    };
    Dib d(96, 24);
    (*c)->paint(d.dc(), {0, 0, 96, 24}, 96);
    const CheckGeometry geo = CheckBoxGeometry(96, 24, 96);
    EXPECT_EQ(d.at(geo.x + 3, geo.y + 3), colAccent);
    EXPECT_EQ(d.at(geo.mark[1][0], geo.mark[1][1]), colOnAccent);  // the mark's corner
    (*c)->setEnabled(false);
    (*c)->paint(d.dc(), {0, 0, 96, 24}, 96);
    EXPECT_EQ(d.at(geo.x + 3, geo.y + 3), colDisabled);
    EXPECT_EQ(d.at(geo.mark[1][0], geo.mark[1][1]), colDisabled);  // no mark while disabled
    (*c)->setEnabled(true);
    (*c)->setChecked(false);
    (*c)->setChecked(true);
    EXPECT_EQ(toggles, 0);  // setChecked never calls onToggle
    send(*c, WM_LBUTTONDOWN, MK_LBUTTON);
    send(*c, WM_LBUTTONUP);
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(last);
    EXPECT_FALSE((*c)->isChecked());
    (*c)->paint(d.dc(), {0, 0, 96, 24}, 96);
    EXPECT_EQ(d.at(geo.x + 3, geo.y + 3), colInputBg);
    EXPECT_EQ(d.at(geo.x + 8, geo.y), colInputBorder);
}

TEST_F(WidgetTest, SelectBoxPopupAndSelection) {
    auto s = tk::SelectBox::New(win.get(), {"A", "B", "C"}, 7);
    ASSERT_TRUE(s);
    EXPECT_EQ(GetWindowTextLengthW((*s)->hwnd()), 0);  // out of range: shows nothing
    for (const auto& [text, checked] : (*s)->popupItems()) {
        EXPECT_FALSE(checked);
        EXPECT_EQ(text.substr(0, 3), "   ");
    }
    std::vector<int> chosen;
    (*s)->onSel = [&](int i) { chosen.push_back(i); };
    (*s)->setSel(1);
    EXPECT_EQ((*s)->popupItems()[1].first, "✓  B");
    (*s)->setSel(-1);
    (*s)->setSel(3);
    EXPECT_EQ((*s)->selIndex(), 1);
    EXPECT_TRUE(chosen.empty());
    (*s)->choose(0);  // dismissed
    EXPECT_TRUE(chosen.empty());
    (*s)->choose(2);  // the entry already selected: called again
    EXPECT_EQ(chosen, std::vector<int>{1});

    // The real popup, driven by keys sent to the menu once it is open.
    win->show();
    std::atomic<bool> done{false};
    std::thread keys([&] {
        testing::Eventually([&] { return FindWindowW(L"#32768", nullptr) != nullptr || done; });
        HWND menu = FindWindowW(L"#32768", nullptr);
        if (!menu) return;
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    });
    (*s)->popup();
    done = true;
    keys.join();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ((*s)->selIndex(), chosen.back());
}

TEST_F(WidgetTest, FieldBoxOutlineFollowsFocus) {
    win->show();
    auto a = tk::newFieldBox(win.get(), true);
    auto b = tk::newFieldBox(win.get(), false);
    ASSERT_TRUE(a && b);
    win->relayout();
    EXPECT_TRUE(a->edit->passwordMode());
    a->edit->setText("secret text");
    EXPECT_EQ(a->Text(), "secret text");
    EXPECT_EQ(GetWindowLongW(a->edit->hwnd(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    EXPECT_EQ(a->card->bounds().h, 34);
    SetFocus(a->edit->hwnd());
    EXPECT_TRUE(a->card->focusedOn());
    SetFocus(b->edit->hwnd());
    EXPECT_FALSE(a->card->focusedOn());
    EXPECT_TRUE(b->card->focusedOn());
    Dib d(200, 34);
    b->card->paint(d.dc(), {0, 0, 200, 34});
    EXPECT_EQ(d.at(100, 0), colInputFocus);
    EXPECT_EQ(d.at(100, 1), colInputFocus);  // two pixels
    a->card->paint(d.dc(), {0, 0, 200, 34});
    EXPECT_EQ(d.at(100, 0), colInputBorder);
    EXPECT_NE(d.at(100, 1), colInputBorder);
    tk::FieldBox missing;
    EXPECT_EQ(missing.Text(), "");
}

TEST_F(WidgetTest, HeroPanel) {
    auto h = HeroPanel::New(win.get(), "Brivel");
    ASSERT_TRUE(h);
    const int before = (*h)->repaintRequests();
    (*h)->setState("未连接", kHeroInitialDot);
    (*h)->setIP("—");
    EXPECT_EQ((*h)->repaintRequests(), before);
    (*h)->setState("未连接", colDotOk);  // only the dot changes: still a repaint
    EXPECT_EQ((*h)->repaintRequests(), before + 1);
    Dib d(1080, 156);
    (*h)->paint(d.dc(), {0, 0, 1080, 156}, 144);
    EXPECT_EQ(d.at(48, 90), colDotOk);     // dot centre (S(28)+r, S(60)) at 144 DPI
    EXPECT_EQ(d.at(48 + 5, 90), colDotOk);  // radius 6
    EXPECT_NE(d.at(48 + 8, 90), colDotOk);
    EXPECT_EQ(d.at(0, 0), colAccent);        // square top corner
    EXPECT_EQ(d.at(0, 155), colBg);          // rounded bottom corner shows the background
    (*h)->setIP("");
    Dib e(720, 104);
    (*h)->paint(e.dc(), {0, 0, 720, 104}, 96);
    EXPECT_EQ(e.countOf(colOnAccent, {300, 20, 392, 38}), 0);  // no IP drawn
}

TEST_F(WidgetTest, PeerTableRowsColoursAndScrolling) {
    auto t = PeerTableView::New(win.get());
    ASSERT_TRUE(t);
    Dib empty(600, 200);
    (*t)->paint(empty.dc(), {0, 0, 600, 200}, 96);
    EXPECT_EQ(empty.at(300, 10), colTableHead);
    EXPECT_GT(600 * 168 - empty.countOf(colCard, {0, 32, 600, 168}), 0);  // the empty-state text

    auto rows = std::make_shared<ipc::PeerList>(10);
    for (int i = 0; i < 10; ++i) (*rows)[i].IP = "10.126.0." + std::to_string(i);
    (*rows)[2].IsSelf = true;
    (*t)->setRows(rows);
    // Room for four rows: 32 + 4 * 34 + 10.
    Dib d(688, 178);
    (*t)->paint(d.dc(), {0, 0, 688, 178}, 96);
    auto rowFill = [&](int visibleRow) { return d.at(660, 32 + visibleRow * 34 + 17); };
    EXPECT_EQ(rowFill(0), colCard);
    EXPECT_EQ(rowFill(1), colRowAlt);
    EXPECT_EQ(rowFill(2), colSelfRow);
    EXPECT_EQ(rowFill(3), colRowAlt);
    const WPARAM towardUser = static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16;
    SendMessageW((*t)->hwnd(), WM_MOUSEWHEEL, towardUser, 0);
    EXPECT_EQ((*t)->offset(), 1);
    (*t)->paint(d.dc(), {0, 0, 688, 178}, 96);
    EXPECT_EQ(rowFill(0), colRowAlt);  // stripes follow the list index, not the screen row
    EXPECT_EQ(rowFill(1), colSelfRow);
    for (int i = 0; i < 9; ++i) SendMessageW((*t)->hwnd(), WM_MOUSEWHEEL, towardUser, 0);
    EXPECT_EQ((*t)->offset(), 9);
    SendMessageW((*t)->hwnd(), WM_MOUSEWHEEL, static_cast<WPARAM>(30) << 16, 0);
    EXPECT_EQ((*t)->offset(), 8);
    SendMessageW((*t)->hwnd(), WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(-30)) << 16, 0);
    EXPECT_EQ((*t)->offset(), 7);
    // Three rows while the offset is 7: the last row is shown until the wheel snaps it back.
    auto three = std::make_shared<ipc::PeerList>(3);
    (*t)->setRows(three);
    EXPECT_EQ((*t)->offset(), 7);
    (*t)->paint(d.dc(), {0, 0, 688, 178}, 96);
    EXPECT_EQ(rowFill(0), colCard);  // list index 2 is even
    EXPECT_EQ(rowFill(1), colCard);  // nothing below it
    SendMessageW((*t)->hwnd(), WM_MOUSEWHEEL, towardUser, 0);
    EXPECT_EQ((*t)->offset(), 2);
    Dib zero(0 + 1, 1);
    (*t)->paint(zero.dc(), {0, 0, 0, 0}, 96);  // zero size paints nothing and does not fail
}

TEST_F(WidgetTest, CardFocusOutlineNeedsAFocusColour) {
    auto card = tk::Card::New(win.get(), 12, colCard, colCardBorder, true);
    ASSERT_TRUE(card);
    (*card)->setFocused(true);
    Dib d(100, 50);
    (*card)->paint(d.dc(), {0, 0, 100, 50});
    EXPECT_EQ(d.at(50, 0), colCardBorder);  // focus 0: never an outline
    EXPECT_EQ(d.at(50, 25), colCard);
    EXPECT_EQ(d.at(0, 0), colBg);
}

}  // namespace
}  // namespace brivel::ui
