// Widget gallery: every widget of the client in its states on one window, captured to a bitmap.
//   brivel-gallery OUT.bmp [DPI [LOOK [TEXT]]]   (DPI 144: the gallery as on a monitor at 150 %; LOOK
//                                         light, dark or contrast: "High Contrast Black"'s system
//                                         colours; TEXT: Windows' text size in percent, 100 to 225)
// scripts/test turns the bitmap into build/gallery.png for a look.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/win32_util.h"
#include "tk/controls.h"
#include "tk/field_box.h"
#include "tk/select_box.h"
#include "tk/widgets.h"
#include "ui/appearance.h"
#include "ui/client_look.h"
#include "ui/display.h"
#include "ui/geometry.h"
#include "ui/hero_panel.h"
#include "ui/peer_table.h"
#include "ui/window.h"

using namespace brivel;
using namespace brivel::ui;

namespace {

// Copies the window's client area from its own DC into a memory DIB and writes that as a BMP: file
// header, info header, then rows. The pixels come from what the window has already painted, so
// wmain pumps messages for a while before calling this. False when the file can't be opened or
// fclose fails.
bool saveBitmap(HWND hwnd, const std::wstring& path) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    const int w = rc.right, h = rc.bottom;
    const win32::WindowDc src(hwnd);
    const win32::UniqueDc mem(CreateCompatibleDC(src.get()));
    BITMAPINFO bi{};
    // The negative height makes row 0 the top one, in memory and in the file alike, since this
    // same header is written out below. 24-bit BI_RGB has no colour table, so the pixels can
    // follow the header directly.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 24, BI_RGB};
    void* bits = nullptr;
    const win32::UniqueGdi bmp(CreateDIBSection(mem.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    // Declared after mem and bmp, so it is destroyed before them: GDI won't delete a bitmap while
    // it is selected into a DC.
    const win32::SelectGuard selected(mem.get(), bmp.get());
    BitBlt(mem.get(), 0, 0, w, h, src.get(), 0, 0, SRCCOPY);
    // GDI may batch drawing calls; without the flush, bits could be read before the BitBlt has
    // reached them.
    GdiFlush();
    // DIB rows are padded to a multiple of 4 bytes: at w = 761, 2283 bytes of pixels become a
    // stride of 2284.
    const int stride = ((w * 3 + 3) / 4) * 4;
    // 0x4D42 is "BM" in little-endian order. The last field, the offset of the pixels, is the sum
    // of both header sizes and has to match what is written before them.
    BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + stride * h), 0,
                        0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    FILE* f = _wfopen(path.c_str(), L"wb");
    bool ok = false;
    if (f) {
        fwrite(&fh, sizeof fh, 1, f);
        fwrite(&bi.bmiHeader, sizeof(BITMAPINFOHEADER), 1, f);
        fwrite(bits, 1, static_cast<size_t>(stride) * h, f);
        ok = fclose(f) == 0;
    }
    return ok;
}

// Unwraps a Result, or shows its message and ends the process with code 1, so callers use the
// pointer without a check. The message box is modal: an unattended run waits there until it is
// dismissed.
template <class T>
T* must(Result<T*> r) {
    if (!r) {
        MessageBoxW(nullptr, win32::Widen(r.error().message).c_str(), L"gallery", MB_OK);
        ExitProcess(1);
    }
    return *r;
}

// One strip of the card, its children laid out left to right 12 apart. Each height passed here
// also has to appear in the grownRows lists in wmain, or the card and window won't grow with the
// row.
tk::Composite* row(tk::Widget* parent, int height) {
    tk::Composite* c = must(tk::Composite::New(parent));
    tk::setBg(c, colCard);
    c->setFixedHeight(height);
    c->setTextLine(9);
    c->setLayout(tk::hboxLayout(tk::Margins{}, 12));
    return c;
}

tk::TextLabel* caption(tk::Widget* parent, const std::string& text, int width) {
    tk::TextLabel* l =
        must(tk::TextLabel::New(parent, text, tk::loadFont("Microsoft YaHei UI", 9, true), colTextDim, colCard, 0, 0));
    l->setFixedWidth(width);
    l->setTextLine(9, true);
    return l;
}

// What the text size adds to the rows of these designed heights (96-DPI units).
int grownRows(std::initializer_list<int> heights, int percent) {
    int sum = 0;
    // Only the growth is summed, not the height itself, so callers add it to a total designed for
    // plain text.
    for (const int h : heights) sum += tk::TextRowHeight(h, 9, percent) - h;
    return sum;
}

}  // namespace

// Builds the gallery in a fixed order: palette and text scale, App::init, the window, its widgets,
// then DPI and size. With OUT it captures and exits, 0 on success; without it the window stays
// open in the app's message loop.
int wmain(int argc, wchar_t** argv) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    // The look by name: Wine cannot turn high contrast on, so its palette is made here from the
    // colours Windows' "High Contrast Black" sets.
    const std::wstring look = argc > 3 ? argv[3] : L"light";
    // A name other than dark or contrast, misspelt ones included, leaves the palette as it is.
    if (look == L"dark") brivel::ui::SetActivePalette(brivel::ui::DarkPalette());
    if (look == L"contrast") {
        using brivel::ui::SystemColors;
        brivel::ui::SetActivePalette(brivel::ui::HighContrastPalette(SystemColors{.window = RGB(0, 0, 0),
                                                                                  .windowText = RGB(0xFF, 0xFF, 0xFF),
                                                                                  .highlight = RGB(0x1A, 0xEB, 0xFF),
                                                                                  .highlightText = RGB(0, 0, 0),
                                                                                  .grayText = RGB(0x3F, 0xF2, 0x3F),
                                                                                  .buttonFace = RGB(0, 0, 0),
                                                                                  .hotLight = RGB(0xFF, 0xFF, 0x00)}));
    }
    const int text = argc > 4 ? TextScalePercent(static_cast<uint32_t>(_wtoi(argv[4]))) : tk::kPlainTextScale;
    // Set before init and before a widget exists; the same percentage feeds the explicit heights
    // and the window size below.
    tk::SetTextScale(text);
    auto app = tk::App::Get().init(brivel::ui::ClientLook());
    auto mw = tk::MainWindow::New("Brivel widget gallery");
    if (!app || !mw) return 1;
    std::unique_ptr<tk::MainWindow> win = std::move(*mw);
    tk::setBg(win.get(), colBg);
    win->setLayout(tk::vboxLayout(tk::Margins{12, 12, 12, 12}, 10));

    HeroPanel* hero = must(HeroPanel::New(win.get(), "Brivel"));
    hero->setFixedHeight(HeroPlacesAt(text).height);
    hero->setState("已连接 · 5 个节点", colDotOk);
    hero->setIP("10.126.0.118");

    tk::Card* card = must(tk::Card::New(win.get(), 12, colCard, colCardBorder, true));
    // The list mirrors the row() calls below in order: trays, two button rows, check boxes,
    // fields, select boxes, labels. A row added or resized needs the same change here, in the
    // window's size and in the 346.
    card->setFixedHeight(346 + grownRows({36, 36, 36, 24, 34, 34, 24}, text));
    card->setLayout(tk::vboxLayout(tk::Margins{14, 12, 14, 12}, 10));

    // The tray's four variants at 32 px (a light taskbar's), as the client switches them with the
    // displayed state.
    tk::Composite* trays = row(card, 36);
    caption(trays, "托盘", 70);
    const std::pair<TrayState, const char*> variants[] = {{TrayState::Connected, "已连接"},
                                                          {TrayState::Connecting, "连接中"},
                                                          {TrayState::Trouble, "错误 / 服务不可达"},
                                                          {TrayState::Disconnected, "未连接"}};
    for (const auto& [state, label] : variants) {
        // The lambda runs at paint time, after this loop has ended, so it captures state and label
        // by copy.
        tk::PaintWidget* w = must(tk::PaintWidget::New(trays, [state, label](HDC dc, const tk::Rect& rc, int dpi) {
            tk::Gfx g{dc, dpi};
            g.fillRect(rc, colCard);
            // The widget gets its DPI on painting: at 144 the icon is asked for at 48 px.
            const int size = MulDiv(32, dpi, 96);
            if (HICON icon = trayIcon(state, size, /*lightTaskbar=*/true))
                DrawIconEx(dc, rc.x, rc.y + (rc.h - size) / 2, icon, size, size, 0, nullptr, DI_NORMAL);
            g.text(label, tk::loadFont("Microsoft YaHei UI", 9, false), colTextDim,
                   tk::Rect{rc.x + size + MulDiv(8, dpi, 96), rc.y, rc.w - size, rc.h}, DT_VCENTER);
        }));
        // size() counts UTF-8 bytes, three for each of these Chinese characters: "已连接" has 9 and
        // gets 120, the longer trouble label has 24 and gets 190.
        w->setFixedWidth(std::string(label).size() > 9 ? 190 : 120);
        w->setTextLine(9, true);
    }

    tk::Composite* buttons = row(card, 36);
    caption(buttons, "按钮", 70);
    const char* names[] = {"常态", "悬停", "按下", "禁用"};
    // The index picks both the caption and the state: 0 normal, 1 hovered, 2 hovered and pressed,
    // 3 disabled. The pointer states are forced, so a capture doesn't depend on where the mouse
    // is.
    for (int i = 0; i < 4; ++i) {
        tk::CapsuleButton* b = must(tk::CapsuleButton::New(buttons, std::string("连 接 ") + names[i], tk::btnPrimary));
        b->setFixedWidth(120);
        b->setTextLine(tk::kControlPoints, true);
        if (i == 1) b->showPointerState(true, false);
        if (i == 2) b->showPointerState(true, true);
        if (i == 3) b->setEnabled(false);
    }
    tk::Composite* secondary = row(card, 36);
    caption(secondary, "次按钮", 70);
    for (int i = 0; i < 4; ++i) {
        tk::CapsuleButton* b =
            must(tk::CapsuleButton::New(secondary, std::string("断 开 ") + names[i], tk::btnSecondary));
        b->setFixedWidth(120);
        b->setTextLine(tk::kControlPoints, true);
        if (i == 1) b->showPointerState(true, false);
        if (i == 2) b->showPointerState(true, true);
        if (i == 3) b->setEnabled(false);
    }
    tk::Composite* checks = row(card, 24);
    caption(checks, "勾选框", 70);
    const std::pair<const char*, int> boxes[] = {{"已勾选", 0}, {"未勾选", 1}, {"悬停", 2}, {"禁用", 3}};
    // Kinds 0 and 3 start ticked, so the disabled box shows its tick too. Inside this loop text is
    // the label and hides the text size of the same name, which the table heights below use again.
    for (auto [text, kind] : boxes) {
        tk::CheckBox* c = must(tk::CheckBox::New(checks, text, kind == 0 || kind == 3));
        c->setFixedWidth(120);
        c->setTextLine(tk::kControlPoints, true);
        if (kind == 2) c->showPointerState(true, false);
        if (kind == 3) c->setEnabled(false);
    }
    tk::Composite* fields = row(card, 34);
    caption(fields, "输入框", 70);
    auto plain = tk::newFieldBox(fields, false);
    auto password = tk::newFieldBox(fields, true);
    if (!plain || !password) return 1;
    plain->edit->setText("203.0.113.5:11010");
    password->edit->setText("secret");
    // Set on the card itself, not by moving keyboard focus to the edit, so one field shows the
    // focused look beside a plain one.
    password->card->setFocused(true);
    tk::Composite* selects = row(card, 34);
    caption(selects, "下拉框", 70);
    tk::SelectBox* s1 = must(tk::SelectBox::New(selects, ProtocolLabels(), 4));
    tk::SelectBox* s2 = must(tk::SelectBox::New(selects, {ipc::kProtocols[0].label, ipc::kProtocols[1].label}, 0));
    s2->showPointerState(true, false);
    (void)s1;
    tk::Composite* labels = row(card, 24);
    caption(labels, "标签", 70);
    const tk::UiFont* regular = tk::loadFont("Microsoft YaHei UI", 9, false);
    must(tk::TextLabel::New(labels, "上次刷新 08:05:09", regular, colTextDim, colCard, 0, 0));
    must(tk::TextLabel::New(labels, "连不上 BrivelSvc", regular, colBad, colCard, 0, 0));
    must(tk::TextLabel::New(labels, "右对齐 · 内缩 10", regular, colTextDim, colCard, DT_RIGHT, 0))->setPadR(10);

    PeerTableView* table = must(PeerTableView::New(win.get()));
    // A 32 header, five rows of 34 and 4 more, 206 before text growth; the 5 must match the number
    // of peers pushed below.
    table->setFixedHeight(tk::TextRowHeight(32, 9, text) + tk::TextRowHeight(34, 9, text) * 5 + 4);
    auto rows = std::make_shared<ipc::PeerList>();
    rows->push_back({"10.126.0.118", "this-pc", 0, 0, "udp", 0, 0, false, "FullCone", true});
    rows->push_back({"10.126.0.2", "office-nas", 12, 0, "udp", 0, 0, true, "FullCone", false});
    rows->push_back({"10.126.0.3", "dev-laptop", 96, 0, "tcp", 0, 0, false, "Symmetric", false});
    rows->push_back(
        {"10.126.0.7", "cloud-gateway-with-a-long-name", 182, 3, "quic", 0, 0, true, "PortRestricted", false});
    rows->push_back({"10.126.0.9", "home-pc", 0, 0, "wg", 0, 0, true, "-", false});
    table->setRows(rows);
    // Never given rows, so it shows the table without peers. Only its 32 header is counted as
    // growing.
    PeerTableView* empty = must(PeerTableView::New(win.get()));
    empty->setFixedHeight(90 + grownRows({32}, text));

    // The window holds the grown rows: as tall as they grew, as wide as the labels grew.
    const tk::Size size{std::min(tk::TextWidth(760, text), 1900), 866 + (HeroPlacesAt(text).height - 104) +
                                                                      grownRows({36, 36, 36, 24, 34, 34, 24}, text) +
                                                                      grownRows({32, 34, 34, 34, 34, 34, 32}, text)};

    // A missing or non-numeric DPI gives 0 and, like 96 or less, sends nothing.
    if (const int dpi = argc > 2 ? _wtoi(argv[2]) : 0; dpi > 96) {
        // As when the window lands on a monitor of that scale.
        RECT r{0, 0, MulDiv(size.w, dpi, 96), MulDiv(size.h, dpi, 96)};
        // SendMessageW returns only after the window has handled the message, so pointing at the
        // local r is enough. At 144, a size of 760 by 866 is suggested as 1140 by 1299.
        SendMessageW(win->hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
    }
    win->setSize(size);
    // Moves the window to the screen's top-left corner, where a tall one has the most room; the
    // zero size is ignored because of SWP_NOSIZE.
    SetWindowPos(win->hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    win->show();
    win->relayout();
    for (tk::Widget* w : {static_cast<tk::Widget*>(card)}) w->relayout();
    // Let everything paint, then capture and leave.
    MSG msg;
    // Fifty rounds of 20 ms, so about a second at least: painting happens only as messages are
    // dispatched, and the pauses let later ones, such as timers, arrive before the capture.
    for (int i = 0; i < 50; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(20);
    }
    // The other arguments follow OUT, so the interactive window below is only reached with the
    // default look, text size and DPI.
    if (argc > 1) return saveBitmap(win->hwnd(), argv[1]) ? 0 : 1;
    return tk::App::Get().run(win.get());
}
