// GDI primitives, fonts and the application icon.
#include "tk/gfx.h"

#include <algorithm>
#include <mutex>

#include "common/path_clean.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "tk/toolkit_internal.h"

namespace brivel::tk {

using win32::Widen;

void Gfx::fillRect(const tk::Rect& r, Color c) const {
    if (r.w < 1 || r.h < 1) return;
    LOGBRUSH lb{BS_SOLID, Resolve(c), 0};
    // Declared before the guard, so it outlives it: the old brush is selected again before this
    // one is deleted, as GDI does not delete a brush still in use.
    const win32::UniqueGdi brush(CreateBrushIndirect(&lb));
    if (!brush) return;
    const win32::SelectGuard selected(dc, brush.get());
    PatBlt(dc, r.x, r.y, r.w, r.h, PATCOPY);
}

// The fill goes first and the border over its edge. Each is skipped on its own, so kNoColor as the
// fill still draws the border.
void Gfx::roundRect(const tk::Rect& r, int radius, Color fill, Color border, int borderWidth) const {
    if (fill != kNoColor) {
        if (radius > 0) {
            clipRound(r, radius, false, [&] { fillRect(r, fill); });
        } else {
            fillRect(r, fill);
        }
    }
    if (border == kNoColor || borderWidth < 1 || r.w < 1 || r.h < 1) return;
    LOGBRUSH lb{BS_SOLID, Resolve(border), 0};
    const win32::UniqueGdi pen(ExtCreatePen(PS_GEOMETRIC, static_cast<DWORD>(borderWidth), &lb, 0, nullptr));
    if (!pen) return;
    // RoundRect also fills its inside, so the null brush protects the fill painted above. Its last
    // two arguments are the corner ellipse's width and height, hence twice the radius.
    const win32::SelectGuard noFill(dc, GetStockObject(NULL_BRUSH));
    const win32::SelectGuard outline(dc, pen.get());
    RoundRect(dc, r.x, r.y, r.x + r.w, r.y + r.h, 2 * radius, 2 * radius);
}

void Gfx::clipRound(const tk::Rect& r, int radius, bool squareTop, const std::function<void()>& draw) const {
    const win32::UniqueGdi round(CreateRoundRectRgn(r.x, r.y, r.x + r.w + 1, r.y + r.h + 1, 2 * radius, 2 * radius));
    if (!round) {
        draw();
        return;
    }
    const auto region = static_cast<HRGN>(round.get());
    if (squareTop) {
        // The added rectangle fills the two top corners back in and stops where the bottom curves
        // begin: for height 40 and radius 10 it ends at r.y + 31.
        const win32::UniqueGdi top(CreateRectRgn(r.x, r.y, r.x + r.w + 1, r.y + r.h - radius + 1));
        if (top) CombineRgn(region, region, static_cast<HRGN>(top.get()), RGN_OR);
    }
    // A clip region is in device units: moved by the DC's origin (a box painted in its host's
    // paint draws at an offset), and narrowed to what the DC clips already.
    POINT origin{};
    GetViewportOrgEx(dc, &origin);
    OffsetRgn(region, origin.x, origin.y);
    // Restoring this state brings back the caller's clip region. ExtSelectClipRgn uses a copy, so
    // the region can be deleted when this returns.
    const int saved = SaveDC(dc);
    ExtSelectClipRgn(dc, region, RGN_AND);
    draw();
    RestoreDC(dc, saved);
}

void Gfx::gradient(const tk::Rect& r, Color from, Color to, bool horizontal) const {
    from = Resolve(from), to = Resolve(to);
    // Widens 8 bits to the 16 a TRIVERTEX takes: times 257 maps 0xFF to 0xFFFF and 0x80 to 0x8080,
    // so full intensity is reached. The shifts 0, 8 and 16 pick red, green and blue.
    auto channel = [](Color c, int shift) { return static_cast<COLOR16>(((c >> shift) & 0xFF) * 257); };
    TRIVERTEX v[2] = {
        {r.x, r.y, channel(from, 0), channel(from, 8), channel(from, 16), 0},
        {r.x + r.w, r.y + r.h, channel(to, 0), channel(to, 8), channel(to, 16), 0},
    };
    GRADIENT_RECT g{0, 1};
    // gdi32's own export (what msimg32's GradientFill forwards to): gdi32 is a KnownDLL, so no copy
    // beside the program can stand in for it when the process starts.
    GdiGradientFill(dc, v, 2, &g, 1, horizontal ? GRADIENT_FILL_RECT_H : GRADIENT_FILL_RECT_V);
}

void Gfx::text(const std::string& s, const UiFont* font, Color c, const tk::Rect& r, UINT format) const {
    if (font) textIn(s, font->at(dpi), c, r, format);
}

void Gfx::glyph(const std::string& s, const UiFont* font, Color c, const tk::Rect& r, UINT format) const {
    if (font) textIn(s, font->glyphAt(dpi), c, r, format);
}

void Gfx::textIn(const std::string& s, HFONT handle, Color c, const tk::Rect& r, UINT format) const {
    if (s.empty() || !handle) return;
    bool ok = true;
    std::wstring w = Widen(s, &ok);
    if (!ok) return;
    const win32::SelectGuard selected(dc, handle);
    const COLORREF oldColor = SetTextColor(dc, Resolve(c));
    SetBkMode(dc, TRANSPARENT);
    RECT rc{r.x, r.y, r.x + r.w, r.y + r.h};
    // The length -1 makes the text end at its NUL. DT_SINGLELINE is also what lets a caller's
    // DT_VCENTER or DT_BOTTOM work, and DT_NOPREFIX draws an ampersand as it is.
    DrawTextExW(dc, w.data(), -1, &rc, format | DT_SINGLELINE | DT_NOPREFIX, nullptr);
    SetTextColor(dc, oldColor);
}

void fillCircle(HDC dc, int cx, int cy, int r, Color c) {
    const win32::UniqueGdi brush(CreateSolidBrush(Resolve(c)));
    if (!brush) return;
    const win32::SelectGuard fill(dc, brush.get());
    const win32::SelectGuard noOutline(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
}

int dpiY() {
    const win32::WindowDc dc(nullptr);
    if (!dc) return 96;
    const int v = GetDeviceCaps(dc.get(), LOGPIXELSY);
    return v > 0 ? v : 96;
}

// The NULs keep the parts apart: without them face "A1" at 2 points and face "A" at 12 points
// would both give "A12r" and share a font.
std::string fontCacheKey(const std::string& face, int points, bool bold) {
    std::string key = face;
    key += '\0';
    key += std::to_string(points);
    key += '\0';
    key += bold ? "b" : "r";
    return key;
}

int fontHeight(int points, int dpi) {
    return FontHeight(points, dpi);
}

// The map owns each UiFont through a unique_ptr, so the pointer returned stays valid as later
// fonts are added.
const UiFont* loadFont(const std::string& face, int points, bool bold) {
    // GUI thread only, like every paint.
    static std::map<std::string, std::unique_ptr<UiFont>> cache;
    const std::string key = fontCacheKey(face, points, bold);
    if (auto it = cache.find(key); it != cache.end()) return it->second.get();
    LOGFONTW lf{};
    lf.lfHeight = fontHeight(points, dpiY());
    lf.lfWeight = bold ? 700 : 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = CLEARTYPE_QUALITY;
    const std::wstring w = Widen(face);
    // lfFaceName holds 32 characters with its NUL, so a longer face name is cut to 31.
    const size_t n = std::min<size_t>(w.size(), 31);
    std::copy_n(w.c_str(), n, lf.lfFaceName);
    lf.lfFaceName[n] = L'\0';
    auto font = std::make_unique<UiFont>();
    font->base = lf;
    font->points = points;
    font->h = CreateFontIndirectW(&lf);
    const UiFont* raw = font.get();
    cache.emplace(key, std::move(font));
    return raw;
}

// TextScale is read on each call and is part of the key in sized, so a changed text size needs no
// cache cleared.
HFONT UiFont::at(int dpi) const {
    return sized(dpi, TextScale());
}

HFONT UiFont::glyphAt(int dpi) const {
    return sized(dpi, kPlainTextScale);
}

// Example: 9 points at 144 DPI and 125 % has the key 144125 and a height of -(9 * 144 / 72 + 1) =
// -19, scaled to -24. Keys stay distinct as long as percent is below 1000.
HFONT UiFont::sized(int dpi, int percent) const {
    const int screen = dpiY();
    if (dpi <= 0) dpi = screen;
    if (dpi == screen && percent == kPlainTextScale) return h;
    const int key = dpi * 1000 + percent;
    if (auto it = byDpi_.find(key); it != byDpi_.end()) return it->second;
    LOGFONTW lf = base;
    lf.lfHeight = ScaleText(fontHeight(points, dpi), percent);
    HFONT made = CreateFontIndirectW(&lf);
    // A failed creation is not cached: h stands in for this call and the next one tries again.
    if (made) byDpi_.emplace(key, made);
    return made ? made : h;
}

HFONT walkFont() {
    static std::once_flag once;
    static HFONT font = nullptr;
    std::call_once(once, [] { font = tk::DefaultFont(); });
    return font;
}

HFONT walkFont(int dpi) {
    const int screen = dpiY(), percent = TextScale();
    if (dpi <= 0) dpi = screen;
    if (dpi == screen && percent == kPlainTextScale) return walkFont();
    // GUI thread only; kept for the life of the process, by dpi * 1000 + text size.
    static std::map<int, HFONT> byDpi;
    const int key = dpi * 1000 + percent;
    if (auto it = byDpi.find(key); it != byDpi.end()) return it->second;
    HFONT made = tk::DefaultFont(dpi);
    if (made) byDpi.emplace(key, made);
    return made ? made : walkFont();
}

// Callers must not destroy the handle, since later calls for the same size return the same one. A
// failure is not stored, so the next call tries again.
HICON Icon::handle(int size) {
    if (auto it = handles_.find(size); it != handles_.end()) return it->second;
    HICON h = nullptr;
    switch (source_) {
        case Source::File:
            h = static_cast<HICON>(LoadImageW(nullptr, path_.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
            break;
        case Source::ExeResource:
        case Source::Shell32: {
            UINT id = 0;
            // The result is the count of icons extracted, or 0xFFFFFFFF when the file is not
            // found, so anything but 1 counts as no icon.
            if (PrivateExtractIconsW(path_.c_str(), index_, size, size, &h, &id, 1, 0) != 1) h = nullptr;
            break;
        }
        case Source::OwnResource:
            h = static_cast<HICON>(
                LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(index_), IMAGE_ICON, size, size, 0));
            break;
    }
    if (h) handles_[size] = h;
    return h;
}

namespace {

// The id of the running program's first icon group (the one the shell shows, index 0); 0 when
// there is none or it has a name instead of a number.
int firstIconGroupId() {
    int id = 0;
    // The lambda can capture nothing as a Windows callback, so the address of id travels in the
    // last parameter. Stopping early makes the call itself return FALSE, so only id tells the
    // outcome.
    EnumResourceNamesW(
        nullptr, RT_GROUP_ICON,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
            if (IS_INTRESOURCE(name))
                *reinterpret_cast<int*>(found) = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
            return FALSE;  // the first only
        },
        reinterpret_cast<LONG_PTR>(&id));
    return id;
}

}  // namespace

// Each candidate must produce a handle before it becomes appIcon, so an unreadable file or missing
// resource falls through to the next source. If all fail, nothing is stored and the next call
// starts over.
Icon* loadAppIcon() {
    static std::unique_ptr<Icon> appIcon;
    if (appIcon) return appIcon.get();
    const int small = GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16;
    const std::string& ico = detail::AppIconFile();
    if (auto st = platform::Stat(ico); !ico.empty() && st && !st->isDir) {
        auto candidate = std::make_unique<Icon>(Icon::Source::File, Widen(ico), 0);
        if (candidate->handle(small)) return (appIcon = std::move(candidate)).get();
    }
    // The program's own first icon: from its image in memory when the first icon group has a
    // number (as ours has), which spares reading the file again; else from the file.
    if (const int id = firstIconGroupId(); id > 0) {
        auto candidate = std::make_unique<Icon>(Icon::Source::OwnResource, L"", id);
        if (candidate->handle(16)) return (appIcon = std::move(candidate)).get();
    }
    if (auto exe = platform::ExecutablePath()) {
        auto candidate = std::make_unique<Icon>(Icon::Source::ExeResource, Widen(*exe), 0);
        if (candidate->handle(16)) return (appIcon = std::move(candidate)).get();
    }
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // GetSystemDirectoryW returns 0 on failure and the size needed when the buffer is too small,
    // so only a value in between is the length of a path in dir.
    if (n > 0 && n < MAX_PATH) {
        auto candidate = std::make_unique<Icon>(Icon::Source::Shell32, std::wstring(dir, n) + L"\\shell32.dll", 3);
        if (candidate->handle(16)) return (appIcon = std::move(candidate)).get();
    }
    return nullptr;
}

}  // namespace brivel::tk
