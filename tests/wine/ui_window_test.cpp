// The kit's window behaviour under Wine: posted calls around modal loops, keyboard focus, DPI
// changes, layout, reflected messages and the tray icon, with real windows and synthesized messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/win32_util.h"
#include "support/wait.h"
#include "tk/notify_icon.h"
#include "widget_fixture.h"

namespace brivel::ui {
namespace {

// kClose posted to the window records "close" and closes the message box with that title.
constexpr UINT kClose = WM_APP + 7;
void closeBoxOnRequest(tk::Widget* win, std::vector<std::string>& events, const std::wstring& title) {
    win->hooks.push_back([&events, title](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != kClose) return std::nullopt;
        events.push_back("close");
        PostMessageW(FindWindowW(L"#32770", title.c_str()), WM_COMMAND, IDOK, 0);
        return 0;
    });
}

// Calls posted from other threads while a message box is open wait for it to close and keep their
// order, also when the box was opened by a posted call itself.
TEST_F(WidgetTest, PostedCallsWaitForAnOpenMessageBoxAndKeepTheirOrder) {
    ASSERT_TRUE(tk::App::Get().init(brivel::ui::ClientLook()));
    std::vector<std::string> events;  // GUI thread only
    bool boxOpen = false;
    const std::wstring title = L"modal test " + std::to_wstring(GetCurrentProcessId());
    closeBoxOnRequest(win.get(), events, title);
    auto note = [&](std::string name) {
        return [&events, &boxOpen, name] { events.push_back(boxOpen ? name + " inside" : name); };
    };
    // Waits for the box, posts two calls, then asks for the box to close. The close request is
    // posted after the calls' wake-ups, so the box's own loop has seen those first.
    auto helper = [&](std::string a, std::string b) {
        return std::thread([&, a, b] {
            ASSERT_TRUE(testing::Eventually([&] { return FindWindowW(L"#32770", title.c_str()) != nullptr; }));
            EXPECT_TRUE(tk::App::Get().post(note(a)));
            EXPECT_TRUE(tk::App::Get().post(note(b)));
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
    EXPECT_TRUE(tk::App::Get().post([&] {
        events.push_back("A start");
        second = helper("B", "C");
        openBox();
        events.push_back("A end");
    }));
    EXPECT_TRUE(testing::Eventually([&] {
        pump();
        return events.size() >= 5;
    }));
    second.join();
    EXPECT_EQ(events, (std::vector<std::string>{"A start", "close", "A end", "B", "C"}));
}

// Start-up work left for an idle moment runs after what is queued (posted calls, paints), in its
// order, and the second call waits for a message box the first one opened.
TEST_F(WidgetTest, IdleCallsComeAfterQueuedWorkAndNeverInsideAMessageBox) {
    ASSERT_TRUE(tk::App::Get().init(brivel::ui::ClientLook()));
    std::vector<std::string> events;  // GUI thread only
    bool boxOpen = false;
    const std::wstring title = L"idle test " + std::to_wstring(GetCurrentProcessId());
    win->hooks.push_back([&](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_PAINT) events.push_back("paint");
        return std::nullopt;
    });
    closeBoxOnRequest(win.get(), events, title);
    win->show();
    pump();
    events.clear();
    std::thread closer;
    tk::App::Get().whenIdle([&] {
        events.push_back("idle 1");
        closer = std::thread([&] {
            ASSERT_TRUE(testing::Eventually([&] { return FindWindowW(L"#32770", title.c_str()) != nullptr; }));
            PostMessageW(win->hwnd(), kClose, 0, 0);
        });
        boxOpen = true;
        tk::MessageBox(win.get(), win32::Narrow(title), "wait", tk::BoxStyle::Warning);
        boxOpen = false;
    });
    tk::App::Get().whenIdle([&] { events.push_back(boxOpen ? "idle 2 inside" : "idle 2"); });
    InvalidateRect(win->hwnd(), nullptr, FALSE);
    EXPECT_TRUE(tk::App::Get().post([&] { events.push_back("posted"); }));
    EXPECT_TRUE(testing::Eventually([&] {
        pump();
        return events.size() >= 5;
    }));
    closer.join();
    EXPECT_EQ(events, (std::vector<std::string>{"posted", "paint", "idle 1", "close", "idle 2"}));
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

// A box has no window: the widgets inside it are windows of the nearest ancestor that has one,
// placed by the boxes' margins and gaps in that window's client area; bounds() stays relative to
// the parent widget. Hiding a box hides what is inside it, also what is added while it is hidden,
// and showing it again leaves a widget hidden on its own hidden.
TEST_F(WidgetTest, BoxesPlaceTheirWidgetsInTheWindowAroundThemAndHideThem) {
    auto font = tk::loadFont("Microsoft YaHei UI", 9, false);
    auto outer = tk::Composite::NewBox(win.get());
    ASSERT_TRUE(outer);
    (*outer)->setLayout(tk::vboxLayout(tk::Margins{10, 20, 0, 0}, 4));
    auto top = tk::TextLabel::New(*outer, "top", font, colTextDim, colBg, 0, 0);
    auto inner = tk::Composite::NewBox(*outer);
    ASSERT_TRUE(top && inner);
    (*top)->setFixedHeight(30);
    (*inner)->setFixedHeight(40);
    (*inner)->setLayout(tk::hboxLayout(tk::Margins{5, 3, 0, 0}, 0));
    auto edit = tk::LineEdit::New(*inner);
    auto side = tk::TextLabel::New(*inner, "side", font, colTextDim, colBg, 0, 0);
    ASSERT_TRUE(edit && side);
    (*edit)->setFixedWidth(100);
    (*side)->setFixedWidth(50);
    win->show();
    win->relayout();

    EXPECT_EQ((*outer)->hwnd(), nullptr);
    EXPECT_EQ((*inner)->hostHwnd(), win->hwnd());
    EXPECT_EQ(GetParent((*edit)->hwnd()), win->hwnd());
    EXPECT_TRUE(GetWindowLongPtrW(win->hwnd(), GWL_EXSTYLE) & WS_EX_CONTROLPARENT);  // Tab goes in
    const tk::Rect inInner = (*edit)->bounds();
    EXPECT_EQ(inInner.x, 5);
    EXPECT_EQ(inInner.y, 3);
    EXPECT_EQ(inInner.w, 100);
    EXPECT_EQ((*inner)->bounds().x, 10);
    EXPECT_EQ((*inner)->bounds().y, 20 + 30 + 4);
    EXPECT_EQ((*side)->bounds().x, 105);
    RECT rc{};
    GetWindowRect((*edit)->hwnd(), &rc);
    MapWindowPoints(HWND_DESKTOP, win->hwnd(), reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(rc.left, 10 + 5);
    EXPECT_EQ(rc.top, 20 + 30 + 4 + 3);

    // The window grows; the boxes follow and the widgets inside them move.
    win->setSize({500, 400});
    EXPECT_EQ((*outer)->bounds().w, win->clientRect().w);
    EXPECT_EQ((*inner)->bounds().w, win->clientRect().w - 10);

    (*side)->setVisible(false);
    (*outer)->setVisible(false);
    EXPECT_FALSE((*outer)->visible());
    EXPECT_FALSE((*inner)->visible());
    EXPECT_FALSE(IsWindowVisible((*top)->hwnd()));
    EXPECT_FALSE(IsWindowVisible((*edit)->hwnd()));
    auto late = tk::TextLabel::New(*inner, "late", font, colTextDim, colBg, 0, 0);
    auto lateEdit = tk::LineEdit::New(*inner);
    ASSERT_TRUE(late && lateEdit);
    EXPECT_FALSE(IsWindowVisible((*late)->hwnd()));
    EXPECT_FALSE(IsWindowVisible((*lateEdit)->hwnd()));
    (*outer)->setVisible(true);
    EXPECT_TRUE((*inner)->visible());
    EXPECT_TRUE(IsWindowVisible((*top)->hwnd()));
    EXPECT_TRUE(IsWindowVisible((*edit)->hwnd()));
    EXPECT_TRUE(IsWindowVisible((*late)->hwnd()));
    EXPECT_TRUE(IsWindowVisible((*lateEdit)->hwnd()));
    EXPECT_FALSE(IsWindowVisible((*side)->hwnd()));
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
        (*icon)->startAdding();  // the first add: it fails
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
}  // namespace
}  // namespace brivel::ui
