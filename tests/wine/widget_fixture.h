// What the widget kit's tests share: a DIB section to paint into and read back, and a window of
// its own per test.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32_util.h"

#include "tk/controls.h"
#include "tk/field_box.h"
#include "tk/gfx.h"
#include "tk/select_box.h"
#include "tk/toolkit.h"
#include "tk/widgets.h"
#include "ui/client_look.h"
#include "ui/theme.h"

namespace brivel::ui {

// A top-down 32-bit DIB section to paint into; pixels read back as COLORREF (RGB values: a test
// compares them with tk::Resolve of a colour name).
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
        for (int i = 0; i < w_ * h_; ++i) bits_[i] = toBgr(tk::Resolve(c));
    }
    Color at(int x, int y) const {
        GdiFlush();
        const uint32_t v = bits_[y * w_ + x];
        return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
    }
    // How many pixels are c (a colour slot: the colour it stands for in the look now).
    int countOf(Color c, tk::Rect r) const {
        c = tk::Resolve(c);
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

// The kit paints in the theme App::init hands it, so every test here starts with the client's,
// as the program does before its first window.
class ClientLookEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(tk::App::Get().init(ClientLook())); }
};
inline ::testing::Environment* const kClientLookEnvironment =
    ::testing::AddGlobalTestEnvironment(new ClientLookEnvironment);

inline constexpr Color kRed = Rgb(0xFF0000);
inline constexpr Color kBase = Rgb(0x123456);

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
    // What the test's window shows now, its top-left w × h pixels.
    Dib shot(int w, int h) const {
        Dib d(w, h);
        HDC dc = GetDC(win->hwnd());
        BitBlt(d.dc(), 0, 0, w, h, dc, 0, 0, SRCCOPY);
        ReleaseDC(win->hwnd(), dc);
        return d;
    }
    static void send(tk::Widget* w, UINT msg, WPARAM wp = 0, LPARAM lp = MAKELPARAM(5, 5)) {
        SendMessageW(w->hwnd(), msg, wp, lp);
    }
    // A key pressed with Ctrl held, as the widget's GetKeyState sees it.
    static void sendWithCtrl(tk::Widget* w, WPARAM key) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
        send(w, WM_KEYDOWN, key, 0);
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
    }
};

inline void EmptyClipboardOf(HWND owner) {
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    CloseClipboard();
}

// The clipboard's CF_UNICODETEXT as UTF-8; empty when there is none.
inline std::string ClipboardText(HWND owner) {
    std::string out;
    if (!OpenClipboard(owner)) return out;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* w = static_cast<const wchar_t*>(GlobalLock(h))) {
            out = win32::Narrow(w);
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return out;
}

}  // namespace brivel::ui
