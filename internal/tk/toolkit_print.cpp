// The toolkit's windows painted into a caller's device context (WM_PRINT, PrintWindow), and the
// answer to a tool that asks a window for its picture.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/system.h"
#include "tk/print_request.h"
#include "tk/toolkit.h"

namespace brivel::tk {

UINT PrintRequestMessage() {
    static const UINT msg = RegisterWindowMessageW(kPrintRequestName);
    return msg;
}

}  // namespace brivel::tk

namespace brivel::tk {
namespace {

// A 32-bit top-down bitmap selected into a memory DC of its own for as long as it lives.
class PrintBitmap {
public:
    PrintBitmap(int w, int h) {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_.reset(CreateCompatibleDC(nullptr));
        if (dc_) bmp_.reset(CreateDIBSection(dc_.get(), &bi, DIB_RGB_COLORS, &bits_, nullptr, 0));
        if (bmp_) selected_.emplace(dc_.get(), bmp_.get());
    }
    explicit operator bool() const { return selected_.has_value(); }
    HDC dc() const { return dc_.get(); }
    uint32_t* bits() const { return static_cast<uint32_t*>(bits_); }

private:
    // Declared in this order so the bitmap is selected out before either goes.
    win32::UniqueDc dc_;
    win32::UniqueGdi bmp_;
    std::optional<win32::SelectGuard> selected_;
    void* bits_ = nullptr;
};

}  // namespace

void Widget::printClient(HDC dc) {
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    FillRect(dc, &rc, backgroundBrush());
    if (hostsPaintedBoxes_) paintBoxesIn(dc);
}

void Widget::printFrame(HDC dc, int w, int h) {
    // The frame (scroll bars, a border, the title bar) is the system's to draw. Wine's WM_PRINT
    // leaves it out; then what the window shows there now is taken from its own DC, which under
    // Wine is the window's own surface: no other window's pixels are in it.
    const PrintBitmap frame(w, h);
    if (!frame) return;
    constexpr uint32_t kUntouched = 0x00FF00FF;
    uint32_t* const bits = frame.bits();
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::fill_n(bits, n, kUntouched);
    defaultProc(WM_PRINT, reinterpret_cast<WPARAM>(frame.dc()), PRF_NONCLIENT);
    GdiFlush();
    if (std::all_of(bits, bits + n, [](uint32_t v) { return v == kUntouched; })) {
        if (const auto shown = win32::WindowDc::Whole(hwnd_))
            BitBlt(frame.dc(), 0, 0, w, h, shown.get(), 0, 0, SRCCOPY);
    }
    BitBlt(dc, 0, 0, w, h, frame.dc(), 0, 0, SRCCOPY);
}

void Widget::printInto(HDC dc, LPARAM flags) {
    if ((flags & PRF_CHECKVISIBLE) && !IsWindowVisible(hwnd_)) return;
    POINT at{0, 0};  // where the client area goes in dc
    if (flags & PRF_NONCLIENT) {
        RECT window{};
        GetWindowRect(hwnd_, &window);
        POINT client{0, 0};
        ClientToScreen(hwnd_, &client);
        at = {client.x - window.left, client.y - window.top};
        if (hasFrame()) printFrame(dc, window.right - window.left, window.bottom - window.top);
    }
    if (!(flags & (PRF_ERASEBKGND | PRF_CLIENT | PRF_CHILDREN))) return;
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    if (rc.right <= 0 || rc.bottom <= 0) return;
    // Each window is drawn as its paint draws it, into a bitmap of its own at (0, 0), whatever
    // origin, clip or format the caller's DC has, and copied in at its place.
    const PrintBitmap own(rc.right, rc.bottom);
    if (!own) return;
    const WPARAM ownDc = reinterpret_cast<WPARAM>(own.dc());
    if (flags & PRF_ERASEBKGND) SendMessageW(hwnd_, WM_ERASEBKGND, ownDc, 0);
    if (flags & PRF_CLIENT) SendMessageW(hwnd_, WM_PRINTCLIENT, ownDc, flags);
    if (flags & PRF_CHILDREN) {
        POINT origin{0, 0};
        ClientToScreen(hwnd_, &origin);
        // Bottom of the z-order first, so a window drawn later is the one in front. The window's
        // own style decides (IsWindowVisible would say no for all of them in a hidden window).
        HWND first = GetWindow(hwnd_, GW_CHILD);
        for (HWND child = first ? GetWindow(first, GW_HWNDLAST) : nullptr; child;
             child = GetWindow(child, GW_HWNDPREV)) {
            if (!(GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE)) continue;
            RECT r{};
            GetWindowRect(child, &r);
            const int saved = SaveDC(own.dc());
            OffsetViewportOrgEx(own.dc(), r.left - origin.x, r.top - origin.y, nullptr);
            IntersectClipRect(own.dc(), 0, 0, r.right - r.left, r.bottom - r.top);
            SendMessageW(child, WM_PRINT, ownDc, PRF_NONCLIENT | PRF_ERASEBKGND | PRF_CLIENT | PRF_CHILDREN);
            RestoreDC(own.dc(), saved);
        }
    }
    GdiFlush();
    BitBlt(dc, at.x, at.y, rc.right, rc.bottom, own.dc(), 0, 0, SRCCOPY);
}

LRESULT MainWindow::answerPrintRequest(HWND asker, HWND target) {
    // A picture of the window for the demo's and the tests' tools, not a feature of the product.
    if (!platform::TestingMachine()) return 0;
    if (!target) target = hwnd_;
    // Only what this window's thread shows: itself, its popup menu, another window of its own.
    if (!IsWindow(asker) || !IsWindow(target) || GetWindowThreadProcessId(target, nullptr) != GetCurrentThreadId())
        return 0;
    RECT rc{};
    GetClientRect(target, &rc);
    const int w = rc.right, h = rc.bottom;
    if (w <= 0 || h <= 0) return 0;
    const PrintBitmap picture(w, h);
    if (!picture) return 0;
    if (!PrintWindow(target, picture.dc(), PW_CLIENTONLY)) return 0;
    GdiFlush();
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    const int rowsPerChunk = static_cast<int>(std::max<size_t>(1, kPrintChunkBytes / rowBytes));
    std::vector<unsigned char> chunk;
    for (int y = 0; y < h; y += rowsPerChunk) {
        const int rows = std::min(rowsPerChunk, h - y);
        const PrintChunk head{w, h, y, rows};
        chunk.resize(sizeof head + rowBytes * static_cast<size_t>(rows));
        std::memcpy(chunk.data(), &head, sizeof head);
        std::memcpy(chunk.data() + sizeof head, picture.bits() + static_cast<size_t>(y) * static_cast<size_t>(w),
                    rowBytes * static_cast<size_t>(rows));
        COPYDATASTRUCT data{kPrintReplyTag, static_cast<DWORD>(chunk.size()), chunk.data()};
        DWORD_PTR taken = 0;
        if (!SendMessageTimeoutW(asker, WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd_), reinterpret_cast<LPARAM>(&data),
                                 SMTO_ABORTIFHUNG, 10000, &taken) ||
            !taken)
            return 0;
    }
    return 1;
}

}  // namespace brivel::tk
