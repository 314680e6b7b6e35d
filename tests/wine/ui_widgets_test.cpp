// The painted widgets under Wine: their looks in each state, painted into 32-bit DIB sections, and
// their answers to synthesized mouse and keyboard messages.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32_util.h"
#include "support/wait.h"
#include "tk/accessible_object.h"
#include "tk/print_request.h"
#include "tk/text_view.h"
#include "tk/widget_builder.h"
#include "ui/display.h"
#include "ui/geometry.h"
#include "ui/hero_panel.h"
#include "ui/peer_table.h"
#include "widget_fixture.h"

namespace brivel::ui {
namespace {

// A screen reader's view of a window: its client object, asked from this thread.
class ReaderView {
public:
    ReaderView() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ReaderView() {
        for (IAccessible* a : held_) a->Release();
        CoUninitialize();
    }
    IAccessible* of(HWND h) {
        IAccessible* acc = nullptr;
        if (FAILED(AccessibleObjectFromWindow(h, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&acc))))
            return nullptr;
        held_.push_back(acc);
        return acc;
    }
    // Each asks the object for itself, or for the child with the given child id.
    static std::wstring name(IAccessible* a, long id = CHILDID_SELF) { return text(a, &IAccessible::get_accName, id); }
    static std::wstring value(IAccessible* a) { return text(a, &IAccessible::get_accValue); }
    static long role(IAccessible* a, long id = CHILDID_SELF) { return number(a, &IAccessible::get_accRole, id); }
    static long state(IAccessible* a, long id = CHILDID_SELF) { return number(a, &IAccessible::get_accState, id); }
    static std::wstring action(IAccessible* a) { return text(a, &IAccessible::get_accDefaultAction); }
    static HRESULT press(IAccessible* a) { return a->accDoDefaultAction(self()); }

    static VARIANT child(long id) {
        VARIANT v{};
        v.vt = VT_I4;
        v.lVal = id;
        return v;
    }

private:
    static VARIANT self() { return child(CHILDID_SELF); }
    static std::wstring text(IAccessible* a, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*),
                             long id = CHILDID_SELF) {
        BSTR b = nullptr;
        if (FAILED((a->*get)(child(id), &b)) || !b) return L"<none>";
        std::wstring out(b, SysStringLen(b));
        SysFreeString(b);
        return out;
    }
    static long number(IAccessible* a, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*),
                       long id = CHILDID_SELF) {
        VARIANT v{};
        if (FAILED((a->*get)(child(id), &v)) || v.vt != VT_I4) return -1;
        return v.lVal;
    }
    std::vector<IAccessible*> held_;
};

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
    auto l =
        tk::TextLabel::New(win.get(), "就绪", tk::loadFont("Microsoft YaHei UI", 9, false), colTextDim, colBg, 0, 0);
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
    EXPECT_EQ(d.at(0, 0), tk::Resolve(colCard));     // outside the radius-10 corner
    EXPECT_EQ(d.at(0, 18), tk::Resolve(colAccent));  // gradient start at the left
    (*primary)->setEnabled(false);
    (*primary)->paint(d.dc(), {0, 0, 140, 36}, 96);
    EXPECT_EQ(d.at(6, 18), tk::Resolve(colBtnDisabledBg));
    EXPECT_EQ(d.at(70, 0), tk::Resolve(colBtnDisabledBorder));
    SendMessageW((*primary)->hwnd(), WM_MOUSEMOVE, 0, 0);  // a disabled button ignores hover
    (*primary)->paint(d.dc(), {0, 0, 140, 36}, 96);
    EXPECT_EQ(d.at(6, 18), tk::Resolve(colBtnDisabledBg));
    (*secondary)->paint(d.dc(), {0, 0, 140, 36}, 96);
    EXPECT_EQ(d.at(70, 0), tk::Resolve(colBtnSecondaryBorder));
    EXPECT_EQ(d.at(6, 18), tk::Resolve(colCard));
    SendMessageW((*secondary)->hwnd(), WM_MOUSEMOVE, 0, 0);
    (*secondary)->paint(d.dc(), {0, 0, 140, 36}, 96);
    EXPECT_EQ(d.at(70, 0), tk::Resolve(colInputFocus));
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
    const tk::CheckGeometry geo = tk::CheckBoxGeometry(96, 24, 96);
    EXPECT_EQ(d.at(geo.x + 3, geo.y + 3), tk::Resolve(colAccent));
    EXPECT_EQ(d.at(geo.mark[1][0], geo.mark[1][1]), tk::Resolve(colOnAccent));  // the mark's corner
    (*c)->setEnabled(false);
    (*c)->paint(d.dc(), {0, 0, 96, 24}, 96);
    EXPECT_EQ(d.at(geo.x + 3, geo.y + 3), tk::Resolve(colDisabled));
    EXPECT_EQ(d.at(geo.mark[1][0], geo.mark[1][1]), tk::Resolve(colDisabled));  // no mark while disabled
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
    EXPECT_EQ(d.at(geo.x + 3, geo.y + 3), tk::Resolve(colInputBg));
    EXPECT_EQ(d.at(geo.x + 8, geo.y), tk::Resolve(colInputBorder));
}

// The kit knows no palette: what it paints comes from the theme App::init hands it, role by role,
// for the controls and for the builder's defaults.
TEST_F(WidgetTest, PaintsInTheThemeItIsGiven) {
    tk::Theme t = ClientTheme();
    t.card = Rgb(0x102030);
    t.cardBorder = Rgb(0x203040);
    t.accent = Rgb(0x304050);
    t.onAccent = Rgb(0x405060);
    t.buttonDisabledBg = Rgb(0x506070);
    t.textDim = Rgb(0x607080);
    ASSERT_TRUE(tk::App::Get().init(tk::AppLook{t, {}}));
    struct Restore {
        ~Restore() { (void)tk::App::Get().init(ClientLook()); }
    } restore;

    auto button = tk::CapsuleButton::New(win.get(), "连 接", tk::btnPrimary);
    auto check = tk::CheckBox::New(win.get(), "开机自启", true);
    ASSERT_TRUE(button && check);
    Dib d(140, 36);
    (*button)->paint(d.dc(), {0, 0, 140, 36}, 96);
    EXPECT_EQ(d.at(0, 0), t.card);     // outside the corner
    EXPECT_EQ(d.at(0, 18), t.accent);  // the gradient's start
    (*button)->setEnabled(false);
    (*button)->paint(d.dc(), {0, 0, 140, 36}, 96);
    EXPECT_EQ(d.at(6, 18), t.buttonDisabledBg);
    Dib c(96, 24);
    (*check)->paint(c.dc(), {0, 0, 96, 24}, 96);
    const tk::CheckGeometry geo = tk::CheckBoxGeometry(96, 24, 96);
    EXPECT_EQ(c.at(geo.x + 3, geo.y + 3), t.accent);
    EXPECT_EQ(c.at(geo.mark[1][0], geo.mark[1][1]), t.onAccent);

    // The builder's defaults: a card in the theme's card colours, a label in its dim text on its card.
    tk::WidgetBuilder b;
    tk::Card* card = b.card(win.get(), {.shadow = false, .layout = tk::vboxLayout({}, 0)});
    tk::TextLabel* label = b.label(win.get(), {.text = "标签"});
    ASSERT_TRUE(b.result());
    Dib k(60, 40);
    card->paint(k.dc(), {0, 0, 60, 40});
    EXPECT_EQ(k.at(30, 20), t.card);
    EXPECT_EQ(k.at(30, 0), t.cardBorder);
    EXPECT_EQ(label->color(), t.textDim);
}

// One DPI rule for the kit's layouts and every painted length: a 13-unit length at 144 DPI is 19
// pixels both ways (a layout that rounded made it 20, one pixel off what the widget painted).
TEST_F(WidgetTest, LayoutsScaleAsPaintsDo) {
    auto w = tk::Composite::New(win.get());
    ASSERT_TRUE(w);
    (*w)->setFixedSize({13, 13});
    for (int dpi : {96, 120, 144, 168, 192}) {
        EXPECT_EQ((*w)->minSizePx(dpi).w, tk::Scale(13, dpi)) << dpi;
        EXPECT_EQ((*w)->maxSizePx(dpi).h, tk::Scale(13, dpi)) << dpi;
    }
    EXPECT_EQ((*w)->minSizePx(144).w, 19);
    // A gap in a box layout: 19 as well.
    tk::Layout gap(tk::Layout::Direction::Horizontal, tk::Margins{}, 0);
    gap.addSpacing(13);
    EXPECT_EQ(gap.minimum(144).w, 19);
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

// Up and Down on the closed box move the choice and take it once, on Enter or when the focus goes;
// the list shows one mark, on the selected entry, and is as wide as the box.
TEST_F(WidgetTest, SelectBoxKeysTakeTheChoiceOnceAndItsListIsAsWideAsTheBox) {
    auto made = tk::SelectBox::New(win.get(), {"KCP · 稳定优先 (默认)", "TCP · 纯 TCP 隧道", "UDP · 低延迟"}, 0);
    ASSERT_TRUE(made);
    tk::SelectBox* box = *made;
    box->setFixedHeight(34);
    win->show();
    win->relayout();
    pump();
    std::vector<int> chosen;
    box->onSel = [&](int i) { chosen.push_back(i); };
    SetFocus(box->hwnd());
    send(box, WM_KEYDOWN, VK_DOWN, 0);
    send(box, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(box->selIndex(), 2);
    EXPECT_TRUE(chosen.empty()) << "moving is not choosing";
    send(box, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(chosen, std::vector<int>{2});
    send(box, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(chosen, std::vector<int>{2}) << "taken once";
    send(box, WM_KEYDOWN, VK_UP, 0);
    send(box, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(chosen, (std::vector<int>{2, 1})) << "leaving the box takes it too";
    send(box, WM_KEYDOWN, VK_DOWN, 0);
    send(box, WM_KEYDOWN, VK_UP, 0);
    send(box, WM_KEYDOWN, VK_RETURN, 0);  // back where it was: nothing to take, and no list opens
    EXPECT_EQ(chosen, (std::vector<int>{2, 1}));
    send(box, WM_KEYDOWN, VK_DOWN, 0);
    box->setSel(0);  // the stored setting came meanwhile: it stands
    send(box, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(chosen, (std::vector<int>{2, 1}));
    EXPECT_EQ(box->selIndex(), 0);

    struct Seen {
        RECT place{};
        int entries = 0, checked = 0, drawnByUs = 0;
    } seen;
    std::thread closer([&] {
        HWND menu = nullptr;
        testing::Eventually(
            [&] { return (menu = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(menu); });
        if (!menu) return;
        GetWindowRect(menu, &seen.place);
        if (auto hmenu = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0))) {
            seen.entries = GetMenuItemCount(hmenu);
            for (int i = 0; i < seen.entries; ++i) {
                const UINT state = GetMenuState(hmenu, static_cast<UINT>(i), MF_BYPOSITION);
                seen.checked += (state & MF_CHECKED) ? 1 : 0;
                seen.drawnByUs += (state & MF_OWNERDRAW) ? 1 : 0;
            }
        }
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    box->popup();
    closer.join();
    EXPECT_EQ(seen.entries, 3);
    EXPECT_EQ(seen.checked, 0) << "the system's check would be a second mark";
    EXPECT_EQ(seen.drawnByUs, 3);
    EXPECT_NEAR(seen.place.right - seen.place.left, box->bounds().w, 2);
    EXPECT_EQ(chosen, (std::vector<int>{2, 1})) << "dismissed: nothing chosen";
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
    EXPECT_EQ(d.at(100, 0), tk::Resolve(colInputFocus));
    EXPECT_EQ(d.at(100, 1), tk::Resolve(colInputFocus));  // two pixels
    a->card->paint(d.dc(), {0, 0, 200, 34});
    EXPECT_EQ(d.at(100, 0), tk::Resolve(colInputBorder));
    EXPECT_NE(d.at(100, 1), tk::Resolve(colInputBorder));
    tk::FieldBox missing;
    EXPECT_EQ(missing.Text(), "");
}

// The edit's line sits in the middle of its field and is as tall as a line of its font, also
// after the font changes (the window moved to a monitor of another DPI) while its size stays.
TEST_F(WidgetTest, FieldBoxLineFollowsTheFont) {
    win->show();
    auto box = tk::newFieldBox(win.get(), false);
    ASSERT_TRUE(box);
    win->relayout();
    auto lineHeight = [&](HFONT font) {
        HDC dc = GetDC(box->edit->hwnd());
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(box->edit->hwnd(), dc);
        return static_cast<int>(tm.tmHeight) + 2;
    };
    auto clientHeight = [&] {
        RECT rc{};
        GetClientRect(box->edit->hwnd(), &rc);
        return static_cast<int>(rc.bottom);
    };
    const HFONT small = tk::walkFont(96);
    const HFONT large = tk::walkFont(144);
    ASSERT_TRUE(small && large);
    box->edit->setFont(small);
    EXPECT_EQ(clientHeight(), lineHeight(small));
    box->edit->setFont(large);
    EXPECT_EQ(clientHeight(), lineHeight(large));
    EXPECT_GT(lineHeight(large), lineHeight(small));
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
    EXPECT_EQ(d.at(48, 90), tk::Resolve(colDotOk));      // dot centre (S(28)+r, S(60)) at 144 DPI
    EXPECT_EQ(d.at(48 + 5, 90), tk::Resolve(colDotOk));  // radius 6
    EXPECT_NE(d.at(48 + 8, 90), tk::Resolve(colDotOk));
    EXPECT_EQ(d.at(0, 0), tk::Resolve(colAccent));  // square top corner
    EXPECT_EQ(d.at(0, 155), tk::Resolve(colBg));    // rounded bottom corner shows the background
    (*h)->setIP("");
    Dib e(720, 104);
    (*h)->paint(e.dc(), {0, 0, 720, 104}, 96);
    EXPECT_EQ(e.countOf(colOnAccent, {300, 20, 392, 38}), 0);  // no IP drawn

    // No window of its own: its window paints it and reads it out as "state\nip".
    EXPECT_EQ((*h)->hwnd(), nullptr);
    (*h)->setFixedHeight(104);
    (*h)->setId(100);
    (*h)->setIP("10.126.0.118");
    win->show();
    win->relayoutTree();
    pump();
    EXPECT_EQ(shot(400, 104).at(0, 2), tk::Resolve(colAccent));
    ReaderView reader;
    IAccessible* window = reader.of(win->hwnd());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ReaderView::name(window, tk::kBoxItemIdBase + 100), L"未连接\n10.126.0.118");
}

TEST_F(WidgetTest, PeerTableRowsColoursAndScrolling) {
    auto t = PeerTableView::New(win.get());
    ASSERT_TRUE(t);
    Dib empty(600, 200);
    (*t)->paint(empty.dc(), {0, 0, 600, 200}, 96);
    EXPECT_EQ(empty.at(300, 10), tk::Resolve(colTableHead));
    EXPECT_GT(600 * 168 - empty.countOf(colCard, {0, 32, 600, 168}), 0);  // the empty-state text

    auto rows = std::make_shared<ipc::PeerList>(10);
    for (int i = 0; i < 10; ++i) (*rows)[i].IP = "10.126.0." + std::to_string(i);
    (*rows)[2].IsSelf = true;
    // Room for four rows: 32 + 4 * 34 + 10.
    (*t)->setFixedHeight(178);
    win->relayout();
    ASSERT_EQ((*t)->visibleRows(), 4);
    (*t)->setRows(rows);
    Dib d(688, 178);
    (*t)->paint(d.dc(), {0, 0, 688, 178}, 96);
    auto rowFill = [&](int visibleRow) { return d.at(660, 32 + visibleRow * 34 + 17); };
    EXPECT_EQ(rowFill(0), tk::Resolve(colCard));
    EXPECT_EQ(rowFill(1), tk::Resolve(colRowAlt));
    EXPECT_EQ(rowFill(2), tk::Resolve(colSelfRow));
    EXPECT_EQ(rowFill(3), tk::Resolve(colRowAlt));
    const WPARAM towardUser = static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16;
    SendMessageW((*t)->hwnd(), WM_MOUSEWHEEL, towardUser, 0);
    EXPECT_EQ((*t)->offset(), 1);
    (*t)->paint(d.dc(), {0, 0, 688, 178}, 96);
    EXPECT_EQ(rowFill(0), tk::Resolve(colRowAlt));  // stripes follow the list index, not the screen row
    EXPECT_EQ(rowFill(1), tk::Resolve(colSelfRow));
    // The wheel stops with the last row at the table's foot: it cannot leave a row alone on top.
    for (int i = 0; i < 9; ++i) SendMessageW((*t)->hwnd(), WM_MOUSEWHEEL, towardUser, 0);
    EXPECT_EQ((*t)->offset(), 6);
    SendMessageW((*t)->hwnd(), WM_MOUSEWHEEL, static_cast<WPARAM>(30) << 16, 0);
    EXPECT_EQ((*t)->offset(), 5);
    SendMessageW((*t)->hwnd(), WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(-30)) << 16, 0);
    EXPECT_EQ((*t)->offset(), 4);
    // Three rows while the offset is 4: all three fit, so they are shown from the first.
    auto three = std::make_shared<ipc::PeerList>(3);
    (*t)->setRows(three);
    EXPECT_EQ((*t)->offset(), 0);
    (*t)->paint(d.dc(), {0, 0, 688, 178}, 96);
    EXPECT_EQ(rowFill(0), tk::Resolve(colCard));
    EXPECT_EQ(rowFill(1), tk::Resolve(colRowAlt));
    EXPECT_EQ(rowFill(3), tk::Resolve(colCard));  // nothing below the third
    SendMessageW((*t)->hwnd(), WM_MOUSEWHEEL, towardUser, 0);
    EXPECT_EQ((*t)->offset(), 0);
    Dib zero(0 + 1, 1);
    (*t)->paint(zero.dc(), {0, 0, 0, 0}, 96);  // zero size paints nothing and does not fail
}

// The last rows known while the service cannot be reached: all text in the dim colour, none of the
// latency, loss and connection colours that would make them look current.
TEST_F(WidgetTest, PeerTableStaleRowsLoseTheirColours) {
    auto t = PeerTableView::New(win.get());
    ASSERT_TRUE(t);
    auto rows = std::make_shared<ipc::PeerList>(2);
    (*rows)[0] = ipc::Peer{"10.126.0.2", "nas", 12, 0, "udp", 0, 0, true, "FullCone", false};  // direct, fast: green
    (*rows)[1] = ipc::Peer{"10.126.0.3", "pc", 200, 5, "udp", 0, 0, false, "-", false};        // relayed, slow, lossy
    (*t)->setRows(rows);
    Dib live(688, 178);
    (*t)->paint(live.dc(), {0, 0, 688, 178}, 96);
    const tk::Rect body{0, 32, 688, 146};
    EXPECT_GT(live.countOf(colGood, body), 0);
    EXPECT_GT(live.countOf(colBad, body), 0);
    (*t)->setStale(true);
    EXPECT_TRUE((*t)->stale());
    Dib stale(688, 178);
    (*t)->paint(stale.dc(), {0, 0, 688, 178}, 96);
    for (const Color c : {colGood, colBad, colWarn, colText}) EXPECT_EQ(stale.countOf(c, body), 0) << std::hex << c;
    EXPECT_GT(stale.countOf(colTextDim, body), 0);
    (*t)->setStale(false);
    Dib again(688, 178);
    (*t)->paint(again.dc(), {0, 0, 688, 178}, 96);
    EXPECT_GT(again.countOf(colGood, body), 0);
}

// Selection by click and arrow keys that follows its peer across refreshes and sorts, the copy
// commands and what reaches the clipboard, and header clicks that sort.
TEST_F(WidgetTest, PeerTableSelectionCopyAndSort) {
    auto t = PeerTableView::New(win.get());
    ASSERT_TRUE(t);
    PeerTableView* table = *t;
    table->setFixedHeight(240);
    win->show();
    win->relayout();
    pump();
    auto peer = [](const char* ip, const char* host, int64_t latency) {
        ipc::Peer p;
        p.IP = ip;
        p.Hostname = host;
        p.LatencyMs = latency;
        p.Tunnel = "udp";
        return p;
    };
    auto rows = std::make_shared<ipc::PeerList>(
        ipc::PeerList{peer("10.126.0.9", "nas", 40), peer("10.126.0.10", "gw", 12), peer("10.126.0.2", "laptop", 0)});
    table->setRows(rows);
    std::vector<std::string> copied;
    table->onCopied = [&](const std::string& text) { copied.push_back(text); };
    std::vector<PeerSort> sorts;
    table->onSortChanged = [&](PeerSort s) { sorts.push_back(s); };
    auto clipboard = [&] { return ClipboardText(table->hwnd()); };
    const int rowY0 = 32 + 17;  // the middle of the first row

    // Click on the second row selects it; the selected row is painted with the accent over it.
    send(table, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, rowY0 + 34));
    send(table, WM_LBUTTONUP, 0, MAKELPARAM(100, rowY0 + 34));
    EXPECT_EQ(table->selectedRow(), 1);
    Dib d(688, 240);
    table->paint(d.dc(), {0, 0, 688, 240}, 96);
    const Color selected = d.at(660, rowY0 + 34);
    EXPECT_NE(selected, tk::Resolve(colRowAlt));
    EXPECT_GT(selected & 0xFF, (selected >> 8) & 0xFF) << "bluer than the plain row";

    // Up and Down move it, and stop at the ends.
    send(table, WM_KEYDOWN, VK_DOWN, 0);
    send(table, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(table->selectedRow(), 2);
    send(table, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(table->selectedRow(), 1);

    // The menu's three commands, as the menu sends them to the table.
    const struct {
        WPARAM id;
        const char* text;
    } commands[] = {{1, "10.126.0.10"}, {2, "gw"}, {3, "10.126.0.10\tgw\t中转\t12 ms\t0%\tUDP\t—"}};
    for (const auto& c : commands) {
        SendMessageW(table->hwnd(), WM_COMMAND, c.id, 0);
        EXPECT_EQ(clipboard(), c.text) << c.id;
    }
    EXPECT_EQ(std::string(PeerTableView::kMenuItems[0]), "复制虚拟 IP");

    // Ctrl+C copies the virtual IP.
    EmptyClipboardOf(table->hwnd());
    sendWithCtrl(table, 'C');
    EXPECT_EQ(clipboard(), "10.126.0.10");
    EXPECT_EQ(copied.size(), 4u);

    // The selection follows its peer when the service sends the rows in another order.
    table->setRows(std::make_shared<ipc::PeerList>(ipc::PeerList{(*rows)[1], (*rows)[2], (*rows)[0]}));
    EXPECT_EQ(table->selectedRow(), 0);

    // A header click sorts (virtual IP as numbers), a second one reverses; the arrow is painted.
    send(table, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 16));
    std::vector<std::string> ips;
    for (const auto& p : table->shownRows()) ips.push_back(p.IP);
    EXPECT_EQ(ips, (std::vector<std::string>{"10.126.0.2", "10.126.0.9", "10.126.0.10"}));
    EXPECT_EQ(table->selectedRow(), 2) << "still the same peer";
    send(table, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 16));
    EXPECT_EQ(table->shownRows().front().IP, "10.126.0.10");
    EXPECT_EQ(sorts, (std::vector<PeerSort>{{0, false}, {0, true}}));
}

// Hovering a row shows what no column shows (the traffic, whether it is this PC); a cell cut with
// "…" adds its full text on the first line.
TEST_F(WidgetTest, PeerTableTooltipForCutCellsAndWhatNoColumnShows) {
    auto t = PeerTableView::New(win.get());
    ASSERT_TRUE(t);
    PeerTableView* table = *t;
    table->setFixedHeight(200);
    win->setSize({900, 300});  // room for an address, not for the long host name
    win->show();
    win->relayout();
    pump();
    ipc::Peer longName, shortName;
    longName.IP = "10.126.0.7";
    longName.Hostname = "cloud-gateway-with-a-very-long-host-name-indeed";
    longName.RxBytes = 1536;
    longName.TxBytes = 3u << 20;
    shortName.IP = "10.126.0.8";
    shortName.Hostname = "nas";
    shortName.IsSelf = true;
    table->setRows(std::make_shared<ipc::PeerList>(ipc::PeerList{longName, shortName}));
    const auto widths = ColumnWidths(table->bounds().w);
    const int hostX = widths[0] + widths[1] / 2, ipX = widths[0] / 2;
    const int row0 = 32 + 17, row1 = row0 + 34;
    const std::string traffic0 = "接收 1.5 KB · 发送 3.0 MB";
    send(table, WM_MOUSEMOVE, 0, MAKELPARAM(hostX, row0));
    EXPECT_EQ(table->tipText(), longName.Hostname + "\n" + traffic0);
    send(table, WM_MOUSEMOVE, 0, MAKELPARAM(ipX, row0));
    EXPECT_EQ(table->tipText(), traffic0);
    send(table, WM_MOUSEMOVE, 0, MAKELPARAM(hostX, row1));
    EXPECT_EQ(table->tipText(), "接收 0 B · 发送 0 B · 本机");
    send(table, WM_MOUSEMOVE, 0, MAKELPARAM(hostX, row0));
    EXPECT_EQ(table->tipText(), longName.Hostname + "\n" + traffic0);
    // New figures while the pointer rests: the open tooltip says them, nothing is painted again.
    ipc::Peer more = longName;
    more.RxBytes = 2048;
    const int repaints = table->repaintRequests();
    table->takeUnpaintedChanges(std::make_shared<ipc::PeerList>(ipc::PeerList{more, shortName}));
    EXPECT_EQ(table->tipText(), longName.Hostname + "\n接收 2.0 KB · 发送 3.0 MB");
    EXPECT_EQ(table->repaintRequests(), repaints);
    send(table, WM_MOUSEMOVE, 0, MAKELPARAM(hostX, 32 + 3 * 34));  // below the rows
    EXPECT_EQ(table->tipText(), "");
    send(table, WM_MOUSEMOVE, 0, MAKELPARAM(hostX, row0));
    send(table, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(table->tipText(), "");
}

// A table of 300 rows: a Tab stop whose keys reach every row, a scroll bar whose thumb says where
// the view is and can be dragged, a wheel that stops at the last row, and the keyboard's menu at
// the selected row.
TEST_F(WidgetTest, PeerTableOfManyRowsByKeyboardWheelAndScrollBar) {
    auto t = PeerTableView::New(win.get());
    ASSERT_TRUE(t);
    PeerTableView* table = *t;
    constexpr int kHeight = 32 + 6 * 34 + 10;  // room for six rows
    table->setFixedHeight(kHeight);
    win->setSize({720, 400});
    win->show();
    win->relayout();
    pump();
    EXPECT_TRUE(GetWindowLongPtrW(table->hwnd(), GWL_STYLE) & WS_TABSTOP);
    auto rows = std::make_shared<ipc::PeerList>(300);
    for (int i = 0; i < 300; ++i) (*rows)[i].IP = "10.126." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    table->setRows(rows);
    const int count = 300, visible = table->visibleRows(), W = table->bounds().w;
    ASSERT_EQ(visible, 6);
    const int last = MaxOffset(count, visible);
    ASSERT_EQ(last, 294);

    // The thumb, painted: the bar's middle column is the thumb's colour exactly where ThumbOf puts it.
    const TrackPlace track = PeerScrollTrack(W, kHeight, 96);
    auto thumbAt = [&](int offset) {
        Dib d(W, kHeight);
        table->paint(d.dc(), {0, 0, W, kHeight}, 96);
        const Thumb want = ThumbOf(track.h, count, visible, offset, PeerTableView::kThumbMin);
        const int x = track.x + track.w / 2;
        bool ok = true;
        for (int y = track.y + 3; y < track.y + track.h - 3; ++y) {
            const bool inThumb = y >= track.y + want.pos + 3 && y < track.y + want.pos + want.len - 3;
            const bool outside = y < track.y + want.pos || y >= track.y + want.pos + want.len;
            if (inThumb && d.at(x, y) != tk::Resolve(colBtnSecondaryBorder)) ok = false;
            if (outside && d.at(x, y) != tk::Resolve(colRowLine)) ok = false;
        }
        return ok;
    };
    EXPECT_TRUE(thumbAt(0));

    // Keys: Down, PageDown, End and Home, each keeping the selected row in view.
    SetFocus(table->hwnd());
    send(table, WM_KEYDOWN, VK_DOWN, 0);  // without a selection: the first row in view
    EXPECT_EQ(table->selectedRow(), 0);
    send(table, WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(table->selectedRow(), 5);
    send(table, WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(table->selectedRow(), 10);
    EXPECT_EQ(table->offset(), 5);
    send(table, WM_KEYDOWN, VK_PRIOR, 0);
    EXPECT_EQ(table->selectedRow(), 5);
    EXPECT_EQ(table->offset(), 5);
    send(table, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(table->selectedRow(), 299);
    EXPECT_EQ(table->offset(), last);
    EXPECT_TRUE(thumbAt(last));
    send(table, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(table->selectedRow(), 299);
    send(table, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(table->selectedRow(), 0);
    EXPECT_EQ(table->offset(), 0);
    // Focused, the table's outline is the focus colour, as a field's is.
    Dib focused(W, kHeight);
    table->paint(focused.dc(), {0, 0, W, kHeight}, 96);
    EXPECT_EQ(focused.at(1, kHeight / 2), tk::Resolve(colInputFocus));
    send(table, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(table->selectedRow(), -1);

    // The wheel, far past the end: it stops with the last row at the foot.
    const WPARAM towardUser = static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16;
    for (int i = 0; i < 400; ++i) SendMessageW(table->hwnd(), WM_MOUSEWHEEL, towardUser, 0);
    EXPECT_EQ(table->offset(), last);
    for (int i = 0; i < 100; ++i) SendMessageW(table->hwnd(), WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0);
    EXPECT_EQ(table->offset(), last - 100);
    EXPECT_TRUE(thumbAt(last - 100));

    // The thumb dragged to the foot and back to the top; a press on the track pages.
    const int barX = track.x + track.w / 2;
    auto thumbTop = [&] { return track.y + ThumbOf(track.h, count, visible, table->offset(), 24).pos; };
    const int grab = thumbTop() + 5;
    send(table, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(barX, grab));
    EXPECT_TRUE(table->dragging());
    EXPECT_EQ(table->selectedRow(), -1) << "a press on the bar selects no row";
    send(table, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(barX, kHeight + 200));
    EXPECT_EQ(table->offset(), last);
    send(table, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(barX, 0));
    EXPECT_EQ(table->offset(), 0);
    send(table, WM_LBUTTONUP, 0, MAKELPARAM(barX, 0));
    EXPECT_FALSE(table->dragging());
    send(table, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(barX, kHeight - 6));
    send(table, WM_LBUTTONUP, 0, MAKELPARAM(barX, kHeight - 6));
    EXPECT_EQ(table->offset(), visible);

    // Shift+F10 and the menu key open the copy menu below the selected row.
    send(table, WM_KEYDOWN, VK_DOWN, 0);  // without a selection: the first row in view
    ASSERT_EQ(table->selectedRow(), visible);
    send(table, WM_KEYDOWN, VK_DOWN, 0);
    send(table, WM_KEYDOWN, VK_DOWN, 0);
    ASSERT_EQ(table->selectedRow(), visible + 2);
    POINT rowFoot{0, 32 + 3 * 34};  // the third row shown ends here
    ClientToScreen(table->hwnd(), &rowFoot);
    for (const bool byShiftF10 : {true, false}) {
        SCOPED_TRACE(byShiftF10 ? "Shift+F10" : "menu key");
        RECT menuRect{};
        std::thread closer([&] {
            HWND menu = nullptr;
            testing::Eventually(
                [&] { return (menu = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(menu); });
            if (!menu) return;
            GetWindowRect(menu, &menuRect);
            PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        if (byShiftF10) {
            BYTE keys[256] = {};
            GetKeyboardState(keys);
            keys[VK_SHIFT] = 0x80;
            SetKeyboardState(keys);
            send(table, WM_SYSKEYDOWN, VK_F10, 0);
            keys[VK_SHIFT] = 0;
            SetKeyboardState(keys);
        } else {
            send(table, WM_KEYDOWN, VK_APPS, 0);
        }
        closer.join();
        EXPECT_NEAR(menuRect.top, rowFoot.y, 2);
        EXPECT_NEAR(menuRect.left, rowFoot.x + 10, 2);
    }
}

// Sorted by latency, the rows stay where they are while the pointer is over the table or a row is
// selected, and take their order when the pointer leaves and the selection is let go.
TEST_F(WidgetTest, PeerTableRowsDoNotMoveUnderThePointer) {
    auto t = PeerTableView::New(win.get());
    ASSERT_TRUE(t);
    PeerTableView* table = *t;
    table->setFixedHeight(200);
    win->show();
    win->relayout();
    pump();
    auto rows = [](int64_t a, int64_t b) {
        ipc::Peer x, y;
        x.IP = "10.126.0.2";
        x.LatencyMs = a;
        y.IP = "10.126.0.3";
        y.LatencyMs = b;
        return std::make_shared<ipc::PeerList>(ipc::PeerList{x, y});
    };
    auto order = [&] {
        std::string ips;
        for (const auto& p : table->shownRows()) ips += p.IP.substr(9) + " ";
        return ips;
    };
    table->setSort({3, false});
    table->setRows(rows(10, 20));
    EXPECT_EQ(order(), "2 3 ");
    send(table, WM_MOUSEMOVE, 0, MAKELPARAM(100, 32 + 17));
    table->setRows(rows(30, 20));
    EXPECT_EQ(order(), "2 3 ") << "the pointer is over the table";
    send(table, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 32 + 17));
    send(table, WM_LBUTTONUP, 0, MAKELPARAM(100, 32 + 17));
    send(table, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(order(), "2 3 ") << "a row is selected";
    table->setRows(rows(40, 20));
    EXPECT_EQ(order(), "2 3 ");
    send(table, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(order(), "3 2 ") << "let go of: sorted";
    table->setRows(rows(5, 20));
    EXPECT_EQ(order(), "2 3 ");
    table->setSort({1, false});  // by host name, a column that does not change by itself
    send(table, WM_MOUSEMOVE, 0, MAKELPARAM(100, 32 + 17));
    table->setSort({3, true});
    EXPECT_EQ(order(), "3 2 ") << "a header click sorts at once";
}

// The table's and the log view's menus are modal like every other one: a call posted while one is
// open runs after it closes.
TEST_F(WidgetTest, ContextMenusHoldBackPostedCalls) {
    ASSERT_TRUE(tk::App::Get().init(brivel::ui::ClientLook()));
    auto t = PeerTableView::New(win.get());
    auto v = tk::TextView::New(win.get());
    ASSERT_TRUE(t && v);
    (*t)->setFixedHeight(120);
    (*v)->setFixedHeight(120);
    win->show();
    win->relayout();
    pump();
    auto two = std::make_shared<ipc::PeerList>(2);
    (*two)[0].IP = "10.126.0.2";
    (*two)[1].IP = "10.126.0.3";
    (*t)->setRows(two);
    (*v)->setLines({"a line"});
    for (tk::Widget* w : std::vector<tk::Widget*>{*t, *v}) {
        std::vector<std::string> events;
        std::thread helper([&] {
            HWND menu = nullptr;
            testing::Eventually(
                [&] { return (menu = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(menu); });
            EXPECT_TRUE(tk::App::Get().post([&] { events.push_back("posted"); }));
            if (menu) PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        SendMessageW(w->hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(w->hwnd()), -1);
        events.push_back("menu closed");
        helper.join();
        EXPECT_TRUE(testing::Eventually([&] {
            pump();
            tk::App::Get().runPosted();
            return events.size() >= 2;
        }));
        EXPECT_EQ(events, (std::vector<std::string>{"menu closed", "posted"}));
    }
}

// A card has no window: the window around it paints it where the layout puts it, rounded at that
// place, behind the windows inside it, and again where a new layout moves or widens it.
TEST_F(WidgetTest, CardsArePaintedByTheWindowTheyAreIn) {
    tk::setBg(win.get(), colBg);
    tk::Composite* row = *tk::Composite::NewBox(win.get());
    row->setLayout(tk::hboxLayout(tk::Margins{20, 30, 0, 0}, 0));
    auto box = tk::newFieldBox(row, false);
    ASSERT_TRUE(box);
    box->card->setFixedSize({160, 34});
    row->layout()->addStretch();
    EXPECT_EQ(box->card->hwnd(), nullptr);
    EXPECT_EQ(GetParent(box->edit->hwnd()), win->hwnd());
    win->show();
    win->relayoutTree();
    pump();
    {
        const Dib d = shot(400, 120);
        EXPECT_EQ(d.at(10, 45), tk::Resolve(colBg));        // left of the card
        EXPECT_EQ(d.at(20, 30), tk::Resolve(colBg));        // its rounded corner
        EXPECT_EQ(d.at(24, 47), tk::Resolve(colInputBg));   // its padding, left of the edit
        EXPECT_EQ(d.at(175, 47), tk::Resolve(colInputBg));  // and right of it, at the far end of the card
        EXPECT_EQ(d.at(100, 30), tk::Resolve(colInputBorder));
        EXPECT_EQ(d.at(200, 47), tk::Resolve(colBg));  // past its end
    }
    box->card->setFixedSize({260, 34});
    row->relayout();
    pump();
    {
        const Dib d = shot(400, 120);
        EXPECT_EQ(d.at(200, 47), tk::Resolve(colInputBg));  // the widened part
        EXPECT_EQ(d.at(275, 47), tk::Resolve(colInputBg));
        EXPECT_EQ(d.at(200, 30), tk::Resolve(colInputBorder));
    }
}

// A window and everything in it, as PrintWindow asks for it: the painted boxes, the painted
// widgets and the system's edits inside, each at its place, inside windows of their own too, the
// hidden ones not at all: pixel for pixel what its paints put on the screen.
class PrintTest : public WidgetTest {
protected:
    tk::Composite* inner = nullptr;
    tk::FieldBox field;
    tk::CapsuleButton* button = nullptr;
    tk::PaintWidget* hidden = nullptr;

    void SetUp() override {
        WidgetTest::SetUp();
        tk::setBg(win.get(), colBg);
        ASSERT_TRUE(HeroPanel::New(win.get(), "Brivel"));
        win->layout()->addSpacing(10);
        tk::Composite* column = *tk::Composite::NewBox(win.get());
        column->setLayout(tk::vboxLayout(tk::Margins{20, 0, 20, 0}, 8));
        auto box = tk::newFieldBox(column, false);
        ASSERT_TRUE(box);
        field = *box;
        field.edit->setText("10.126.0.2");
        auto in = tk::Composite::New(column);  // a window with windows in it
        ASSERT_TRUE(in);
        inner = *in;
        tk::setBg(inner, colCard);
        inner->setFixedHeight(60);
        inner->setLayout(tk::hboxLayout(tk::Margins{30, 12, 0, 0}, 0));
        auto b = tk::CapsuleButton::New(inner, "连 接", tk::btnPrimary);
        ASSERT_TRUE(b);
        button = *b;
        button->setFixedSize({140, 36});
        auto h = tk::PaintWidget::New(column, [](HDC dc, const tk::Rect& rc, int) { tk::Gfx{dc}.fillRect(rc, kRed); });
        ASSERT_TRUE(h);
        hidden = *h;
        hidden->setFixedHeight(30);
        hidden->setVisible(false);
        win->show();
        win->relayoutTree();
        SetFocus(win->hwnd());
        pump();
    }
    tk::Rect client() const { return win->clientRect(); }
    // A window's place in the test window's client area.
    tk::Rect placeOf(HWND h) const {
        RECT r{};
        GetWindowRect(h, &r);
        MapWindowPoints(HWND_DESKTOP, win->hwnd(), reinterpret_cast<POINT*>(&r), 2);
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    static int differing(const Dib& a, const Dib& b, const tk::Rect& r) {
        int n = 0;
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) n += a.at(x, y) != b.at(x, y);
        return n;
    }
};

TEST_F(PrintTest, PrintWindowGetsWhatThePaintsShow) {
    const tk::Rect rc = client();
    const Dib screen = shot(rc.w, rc.h);
    Dib printed(rc.w, rc.h);
    ASSERT_TRUE(PrintWindow(win->hwnd(), printed.dc(), PW_CLIENTONLY));
    EXPECT_EQ(differing(screen, printed, rc), 0);
    // What the comparison rests on is there: the banner, the edit's text, the button in its window.
    EXPECT_EQ(printed.at(0, 0), tk::Resolve(colAccent));
    const tk::Rect e = placeOf(field.edit->hwnd()), b = placeOf(button->hwnd());
    EXPECT_LT(printed.countOf(colInputBg, e), e.w * e.h - 20) << "the edit's own text";
    EXPECT_GT(printed.countOf(colOnAccent, b), 10) << "the button's text";
    EXPECT_EQ(printed.countOf(kRed, rc), 0) << "a hidden widget";
}

// A tool in another process asks the window for its picture; here the asking window is on the
// same thread, which the answer treats the same way (a sent message, a WM_COPYDATA back).
TEST_F(PrintTest, APrintRequestIsAnsweredWithThePictureInPieces) {
    win->setSize({800, 600});  // more than one piece
    win->relayoutTree();
    pump();
    struct Taken {
        int pieces = 0, w = 0, h = 0, rows = 0;
        std::vector<uint32_t> pixels;
    };
    static Taken taken;
    taken = Taken{};
    WNDCLASSW wc{};
    wc.lpszClassName = L"PrintTestSink";
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_COPYDATA) return DefWindowProcW(h, msg, wp, lp);
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        if (data->dwData != tk::kPrintReplyTag || data->cbData < sizeof(tk::PrintChunk)) return FALSE;
        tk::PrintChunk head{};
        memcpy(&head, data->lpData, sizeof head);
        if (taken.pixels.empty()) taken.pixels.resize(static_cast<size_t>(head.width) * head.height);
        taken.w = head.width;
        taken.h = head.height;
        memcpy(taken.pixels.data() + static_cast<size_t>(head.firstRow) * head.width,
               static_cast<const char*>(data->lpData) + sizeof head, static_cast<size_t>(head.rows) * head.width * 4);
        ++taken.pieces;
        taken.rows += head.rows;
        return TRUE;
    };
    RegisterClassW(&wc);
    HWND sink = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(sink);
    const UINT ask = tk::PrintRequestMessage();
    ASSERT_EQ(SendMessageW(win->hwnd(), ask, reinterpret_cast<WPARAM>(sink), 0), 1);
    const tk::Rect rc = client();
    ASSERT_EQ(taken.w, rc.w);
    ASSERT_EQ(taken.h, rc.h);
    EXPECT_EQ(taken.rows, rc.h);
    EXPECT_GT(taken.pieces, 1);
    Dib printed(rc.w, rc.h);
    ASSERT_TRUE(PrintWindow(win->hwnd(), printed.dc(), PW_CLIENTONLY));
    int differ = 0;
    for (int y = 0; y < rc.h; ++y)
        for (int x = 0; x < rc.w; ++x) {
            const uint32_t v = taken.pixels[static_cast<size_t>(y) * rc.w + x];
            differ += Rgb(v & 0xFFFFFF) != printed.at(x, y);
        }
    EXPECT_EQ(differ, 0);

    // Only windows of its own thread, and only to a window that takes the answer.
    EXPECT_EQ(
        SendMessageW(win->hwnd(), ask, reinterpret_cast<WPARAM>(sink), reinterpret_cast<LPARAM>(GetDesktopWindow())),
        0);
    EXPECT_EQ(SendMessageW(win->hwnd(), ask, 0, 0), 0);
    DestroyWindow(sink);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

// A caption has no window either: its host paints the text inside its place (short of the right
// padding) and paints it again where a new layout moves it. Its field's edit carries the name a
// screen reader says, through the standard object of the edit, renamed.
TEST_F(WidgetTest, CaptionsArePaintedByTheirWindowAndNameTheirField) {
    tk::setBg(win.get(), colCard);
    tk::Composite* row = *tk::Composite::NewBox(win.get());
    row->setLayout(tk::hboxLayout(tk::Margins{0, 20, 0, 0}, 8));
    auto caption =
        tk::Caption::New(row, "主控地址:", tk::loadFont("Microsoft YaHei UI", 9, false), colTextDim, DT_RIGHT, 10);
    ASSERT_TRUE(caption);
    (*caption)->setFixedSize({88, 34});
    auto box = tk::newFieldBox(row, false);
    ASSERT_TRUE(box);
    box->card->setFixedSize({160, 34});
    box->edit->setAccessibleName("主控地址");
    auto plain = tk::newFieldBox(row, false);  // no caption: the system's own answer
    ASSERT_TRUE(plain);
    plain->card->setFixedSize({60, 34});
    row->layout()->addStretch();
    EXPECT_EQ((*caption)->hwnd(), nullptr);
    win->show();
    win->relayoutTree();
    pump();
    auto inked = [](const Dib& d, tk::Rect r) { return r.w * r.h - d.countOf(colCard, r); };
    {
        const Dib d = shot(400, 120);
        EXPECT_GT(inked(d, {0, 20, 78, 34}), 20);       // the text, right-aligned in its place
        EXPECT_EQ(inked(d, {78, 20, 10, 34}), 0);       // the right padding stays clear
        EXPECT_EQ(inked(d, {0, 0, 88, 20}), 0);         // above the row
        EXPECT_EQ(d.at(96, 20), tk::Resolve(colCard));  // the field's rounded corner shows what is beneath
    }
    (*caption)->setFixedSize({188, 34});
    row->relayout();
    pump();
    {
        const Dib d = shot(400, 120);
        EXPECT_GT(inked(d, {100, 20, 78, 34}), 20);  // moved right with its place...
        EXPECT_EQ(inked(d, {0, 20, 100, 34}), 0);    // ...and gone from where it was
    }

    ReaderView reader;
    IAccessible* named = reader.of(box->edit->hwnd());
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(ReaderView::name(named), L"主控地址");
    EXPECT_EQ(ReaderView::role(named), ROLE_SYSTEM_TEXT);  // the rest is the system's edit
    HWND owner = nullptr;
    EXPECT_EQ(WindowFromAccessibleObject(named, &owner), S_OK);
    EXPECT_EQ(owner, box->edit->hwnd());
    IAccessible* other = reader.of(plain->edit->hwnd());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(ReaderView::name(other), L"主控地址");
}

// A painted caption has no window, so the window it is painted in serves it to a screen reader:
// static text among the window's children, after the child windows, where it is painted; a
// caption in a hidden box is not there.
TEST_F(WidgetTest, PaintedCaptionsAreStaticTextInTheirWindowsObject) {
    tk::setBg(win.get(), colCard);
    auto title = tk::Caption::New(win.get(), "连接设置", tk::loadFont("Microsoft YaHei UI", 9, true), colText, 0, 0);
    ASSERT_TRUE(title);
    (*title)->setFixedHeight(24);
    tk::Composite* row = *tk::Composite::NewBox(win.get());
    row->setLayout(tk::hboxLayout(tk::Margins{}, 8));
    auto caption =
        tk::Caption::New(row, "主控地址:", tk::loadFont("Microsoft YaHei UI", 9, false), colTextDim, DT_RIGHT, 10);
    ASSERT_TRUE(caption);
    (*caption)->setFixedSize({88, 34});
    auto field = tk::newFieldBox(row, false);
    ASSERT_TRUE(field);
    field->card->setFixedSize({160, 34});
    row->layout()->addStretch();
    tk::Composite* hidden = *tk::Composite::NewBox(win.get());
    hidden->setLayout(tk::vboxLayout(tk::Margins{}, 0));
    ASSERT_TRUE(tk::Caption::New(hidden, "藏起来的", tk::loadFont("Microsoft YaHei UI", 9, false), colText, 0, 0));
    hidden->setVisible(false);
    win->show();
    win->relayoutTree();
    pump();

    ReaderView reader;
    IAccessible* window = reader.of(win->hwnd());
    ASSERT_NE(window, nullptr);
    auto child = &ReaderView::child;
    auto nameOf = [&](long id) { return ReaderView::name(window, id); };

    // Listed as a reader lists them: the edit's window, then the two captions shown.
    long count = 0;
    ASSERT_EQ(window->get_accChildCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    std::vector<VARIANT> kids(static_cast<size_t>(count) + 2);
    long got = 0;
    ASSERT_TRUE(SUCCEEDED(AccessibleChildren(window, 0, count + 2, kids.data(), &got)));
    ASSERT_EQ(got, 3);
    EXPECT_EQ(kids[0].vt, VT_DISPATCH);
    std::vector<long> parts;
    for (long i = 0; i < got; ++i) {
        if (kids[static_cast<size_t>(i)].vt == VT_I4) parts.push_back(kids[static_cast<size_t>(i)].lVal);
        VariantClear(&kids[static_cast<size_t>(i)]);
    }
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(nameOf(parts[0]), L"连接设置");
    EXPECT_EQ(nameOf(parts[1]), L"主控地址:");
    for (long id : parts) {
        EXPECT_EQ(ReaderView::role(window, id), ROLE_SYSTEM_STATICTEXT);
        EXPECT_EQ(ReaderView::state(window, id), STATE_SYSTEM_READONLY);
        IDispatch* none = reinterpret_cast<IDispatch*>(1);
        EXPECT_EQ(window->get_accChild(child(id), &none), S_FALSE);  // a simple element
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(ReaderView::name(window), L"widget test");  // the window itself: the system's answers

    // Where it is painted, and found there.
    long x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(window->accLocation(&x, &y, &w, &h, child(parts[1])), S_OK);
    POINT origin{0, 24};  // below the title, at the row's left
    ClientToScreen(win->hwnd(), &origin);
    EXPECT_EQ(x, origin.x);
    EXPECT_EQ(y, origin.y);
    EXPECT_EQ(w, 88);
    EXPECT_EQ(h, 34);
    VARIANT hit{};
    ASSERT_EQ(window->accHitTest(x + w / 2, y + h / 2, &hit), S_OK);
    EXPECT_EQ(hit.vt, VT_I4);
    EXPECT_EQ(hit.lVal, parts[1]);
    RECT edit{};
    GetWindowRect(field->edit->hwnd(), &edit);
    VariantInit(&hit);
    ASSERT_EQ(window->accHitTest((edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2, &hit), S_OK);
    EXPECT_FALSE(hit.vt == VT_I4 && (hit.lVal == parts[0] || hit.lVal == parts[1]));  // the edit's, not a caption's
    VariantClear(&hit);

    // From one part to the next, and the window's last child is its last part.
    VARIANT to{};
    ASSERT_EQ(window->accNavigate(NAVDIR_NEXT, child(parts[0]), &to), S_OK);
    EXPECT_EQ(to.lVal, parts[1]);
    EXPECT_EQ(window->accNavigate(NAVDIR_NEXT, child(parts[1]), &to), S_FALSE);
    ASSERT_EQ(window->accNavigate(NAVDIR_LASTCHILD, child(CHILDID_SELF), &to), S_OK);
    EXPECT_EQ(to.lVal, parts[1]);

    // In a hidden window, a part is hidden too.
    win->hide();
    EXPECT_EQ(ReaderView::state(window, parts[0]), STATE_SYSTEM_READONLY | STATE_SYSTEM_INVISIBLE);
    win->show();

    // Shown, the hidden box's caption joins them, with the same ids for the others.
    hidden->setVisible(true);
    ASSERT_EQ(window->get_accChildCount(&count), S_OK);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(nameOf(parts[0]), L"连接设置");
    ASSERT_EQ(window->accNavigate(NAVDIR_LASTCHILD, child(CHILDID_SELF), &to), S_OK);
    EXPECT_EQ(nameOf(to.lVal), L"藏起来的");
}

// A painted text that changes (the status line) is read as it is now, by the child id its control
// id gives it, and a reader listening is told of the change; with no text it is not there.
TEST_F(WidgetTest, PaintedTextChangesReachAReader) {
    tk::setBg(win.get(), colBg);
    auto status = tk::Caption::New(win.get(), "就绪", tk::loadFont("Microsoft YaHei UI", 9, false), colTextDim, 0, 0);
    ASSERT_TRUE(status);
    (*status)->setFixedHeight(30);
    (*status)->setId(104);
    win->show();
    win->relayoutTree();
    pump();

    static std::vector<std::pair<HWND, long>> heard;
    heard.clear();
    const HWINEVENTHOOK hook = SetWinEventHook(
        EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr,
        [](HWINEVENTHOOK, DWORD, HWND h, LONG object, LONG child, DWORD, DWORD) {
            if (object == OBJID_CLIENT) heard.emplace_back(h, child);
        },
        GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);

    ReaderView reader;
    IAccessible* window = reader.of(win->hwnd());
    ASSERT_NE(window, nullptr);
    auto name = [&] { return ReaderView::name(window, tk::kBoxItemIdBase + 104); };
    EXPECT_EQ(name(), L"就绪");
    const Dib before = shot(400, 30);
    (*status)->setText("已复制 10.126.0.2");
    pump();
    EXPECT_EQ(name(), L"已复制 10.126.0.2");
    EXPECT_TRUE(testing::Eventually([&] {
        pump();
        return !heard.empty();
    }));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), std::make_pair(win->hwnd(), tk::kBoxItemIdBase + 104));
    const Dib after = shot(400, 30);
    EXPECT_GT(before.countOf(colBg, {0, 0, 400, 30}), after.countOf(colBg, {0, 0, 400, 30}));  // longer text, more ink

    long count = 0;
    ASSERT_EQ(window->get_accChildCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    (*status)->setText("");
    ASSERT_EQ(window->get_accChildCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(name(), L"<none>");
    UnhookWinEvent(hook);
}

// The painted controls are what they look like to a screen reader, and say so as they change:
// the object a reader holds answers for the control as it is now.
TEST_F(WidgetTest, PaintedControlsTellAScreenReaderWhatTheyAre) {
    auto buttonR = tk::CapsuleButton::New(win.get(), "连 接", tk::btnPrimary);
    auto checkR = tk::CheckBox::New(win.get(), "开机自启", false);
    auto selectR = tk::SelectBox::New(win.get(), {"UDP", "TCP"}, 0);
    auto linkR = tk::TextLabel::New(win.get(), "日志", nullptr, colAccent, colBg, 0, 0);
    auto textR = tk::TextLabel::New(win.get(), "就绪", nullptr, colTextDim, colBg, 0, 0);
    ASSERT_TRUE(buttonR && checkR && selectR && linkR && textR);
    tk::CapsuleButton* button = *buttonR;
    tk::CheckBox* check = *checkR;
    tk::SelectBox* select = *selectR;
    tk::TextLabel* link = *linkR;
    tk::TextLabel* text = *textR;
    ASSERT_TRUE(tk::App::Get().init(brivel::ui::ClientLook()));  // a reader's press is posted to the window's thread
    int presses = 0;
    button->setClickable([&] { ++presses; });
    select->setAccessibleName("隧道协议");
    link->setClickable([] {});

    win->show();
    ReaderView reader;
    struct Case {
        tk::Widget* widget;
        long role;
        const wchar_t* name;
        const wchar_t* value;  // nullptr: not checked
    };
    const Case cases[] = {
        {button, ROLE_SYSTEM_PUSHBUTTON, L"连 接", nullptr}, {check, ROLE_SYSTEM_CHECKBUTTON, L"开机自启", nullptr},
        {select, ROLE_SYSTEM_COMBOBOX, L"隧道协议", L"UDP"}, {link, ROLE_SYSTEM_LINK, L"日志", nullptr},
        {text, ROLE_SYSTEM_STATICTEXT, L"就绪", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "role " << c.role);
        IAccessible* a = reader.of(c.widget->hwnd());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(ReaderView::role(a), c.role);
        EXPECT_EQ(ReaderView::name(a), c.name);
        if (c.value) {
            EXPECT_EQ(ReaderView::value(a), c.value);
        }
        EXPECT_EQ(ReaderView::state(a) & STATE_SYSTEM_UNAVAILABLE, 0);
    }

    IAccessible* b = reader.of(button->hwnd());
    IAccessible* k = reader.of(check->hwnd());
    IAccessible* s = reader.of(select->hwnd());
    EXPECT_EQ(ReaderView::state(k) & STATE_SYSTEM_CHECKED, 0);

    // The default action presses the control as a click does, after the reader's call returns.
    EXPECT_EQ(ReaderView::action(b), L"按下");
    EXPECT_EQ(ReaderView::press(b), S_OK);
    EXPECT_EQ(presses, 0);
    pump();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(ReaderView::action(k), L"选中");
    EXPECT_EQ(ReaderView::press(k), S_OK);
    pump();
    EXPECT_TRUE(check->isChecked());
    EXPECT_NE(ReaderView::state(k) & STATE_SYSTEM_CHECKED, 0);
    EXPECT_EQ(ReaderView::action(k), L"清除");
    EXPECT_EQ(ReaderView::action(reader.of(link->hwnd())), L"跳转");

    // Only where a click could reach: not while a message box disables the window or a menu is
    // open, nor while the window is hidden (in the tray), and not later either.
    const auto refused = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(FAILED(ReaderView::press(b)));
    };
    EnableWindow(win->hwnd(), FALSE);
    EXPECT_NE(ReaderView::state(b) & STATE_SYSTEM_UNAVAILABLE, 0);
    refused("window disabled");
    EnableWindow(win->hwnd(), TRUE);
    EXPECT_EQ(ReaderView::state(b) & STATE_SYSTEM_UNAVAILABLE, 0);
    {
        const tk::App::ModalScope menu;
        refused("menu open");
    }
    win->hide();
    refused("window hidden");
    pump();
    EXPECT_EQ(presses, 1);
    win->show();
    EXPECT_EQ(ReaderView::press(b), S_OK);
    pump();
    EXPECT_EQ(presses, 2);

    select->setSel(1);
    button->setEnabled(false);
    EXPECT_EQ(ReaderView::value(s), L"TCP");
    EXPECT_NE(ReaderView::state(b) & STATE_SYSTEM_UNAVAILABLE, 0);
    EXPECT_EQ(ReaderView::state(b) & STATE_SYSTEM_FOCUSABLE, 0);
    EXPECT_NE(ReaderView::action(b), L"按下");  // disabled: nothing to press
    (void)ReaderView::press(b);
    pump();
    EXPECT_EQ(presses, 2);
}

// A window that answers a reader through tk::AnswerAccessible with the facts function it holds.
class FactsWindow {
public:
    explicit FactsWindow(tk::AccessibleFactsFn facts) {
        static const ATOM cls = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
                if (msg == WM_GETOBJECT) {
                    auto facts = reinterpret_cast<tk::AccessibleFactsFn>(GetWindowLongPtrW(h, GWLP_USERDATA));
                    if (auto answer = tk::AnswerAccessible(h, wp, lp, facts)) return *answer;
                }
                return DefWindowProcW(h, msg, wp, lp);
            };
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"BrivelFactsWindow";
            return RegisterClassW(&wc);
        }();
        hwnd_ = CreateWindowExW(0, MAKEINTATOM(cls), L"系统的名字", WS_OVERLAPPED, 0, 0, 80, 30, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(facts));
    }
    ~FactsWindow() { DestroyWindow(hwnd_); }
    FactsWindow(const FactsWindow&) = delete;
    FactsWindow& operator=(const FactsWindow&) = delete;
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

TEST_F(WidgetTest, AReadersQuestionNeverUnwindsIntoItsCall) {
    ReaderView reader;
    // A control that cannot say (it throws, as on running out of memory) leaves every answer to
    // the system's object instead of unwinding through the reader's call.
    const FactsWindow throwing([](HWND) -> std::optional<tk::AccessibleFacts> { throw std::bad_alloc(); });
    IAccessible* t = reader.of(throwing.hwnd());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ReaderView::name(t), L"系统的名字");
    EXPECT_NE(ReaderView::role(t), -1);
    EXPECT_NE(ReaderView::state(t), -1);

    // Asked by name (late bound), the control says what it says through its methods.
    const FactsWindow named([](HWND) -> std::optional<tk::AccessibleFacts> {
        tk::AccessibleFacts f;
        f.name = L"主控地址";
        return f;
    });
    IAccessible* n = reader.of(named.hwnd());
    ASSERT_NE(n, nullptr);
    UINT infos = 0;
    ASSERT_EQ(n->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 1u);
    LPOLESTR prop = const_cast<LPOLESTR>(L"accName");
    DISPID id = 0;
    ASSERT_EQ(n->GetIDsOfNames(IID_NULL, &prop, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, DISPID_ACC_NAME);
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    DISPPARAMS args{&self, nullptr, 1, 0};
    VARIANT got{};
    ASSERT_EQ(
        n->Invoke(DISPID_ACC_NAME, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &args, &got, nullptr, nullptr),
        S_OK);
    ASSERT_EQ(got.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(got.bstrVal, SysStringLen(got.bstrVal)), L"主控地址");
    VariantClear(&got);

    // A press the window could not take is not reported done.
    const FactsWindow refusing([](HWND) -> std::optional<tk::AccessibleFacts> {
        tk::AccessibleFacts f;
        f.role = ROLE_SYSTEM_PUSHBUTTON;
        f.defaultAction = L"按下";
        f.doDefault = [](HWND) { return false; };
        return f;
    });
    IAccessible* r = reader.of(refusing.hwnd());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ReaderView::action(r), L"按下");
    EXPECT_EQ(ReaderView::press(r), E_FAIL);
}

TEST_F(WidgetTest, CardFocusOutlineNeedsAFocusColour) {
    auto card = tk::Card::New(win.get(), 12, colCard, colCardBorder, true);
    ASSERT_TRUE(card);
    (*card)->setFocused(true);
    Dib d(100, 50);
    (*card)->paint(d.dc(), {0, 0, 100, 50});
    EXPECT_EQ(d.at(50, 0), tk::Resolve(colCardBorder));  // focus 0: never an outline
    EXPECT_EQ(d.at(50, 25), tk::Resolve(colCard));
    EXPECT_EQ(d.at(0, 0), kBase);  // outside the rounded corner: what was there before
}
}  // namespace
}  // namespace brivel::ui
