// Drawing primitives over a caller's device context, the font cache, the toolkit font and the
// application icon.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tk/theme.h"
#include "tk/toolkit.h"

namespace brivel::tk {

// A font by face, size and weight; its handles per DPI are made on first use and kept (GUI thread).
struct UiFont {
    HFONT h = nullptr;  // at the screen's DPI
    LOGFONTW base{};    // lfHeight filled in per DPI
    int points = 0;
    // The handle for a DPI (the screen's for 0) at the kit's text size (h at the screen's DPI and
    // the size as designed).
    HFONT at(int dpi) const;
    // The handle for a DPI at the size as designed: for glyphs that stand for an icon (a check
    // mark), which follow the DPI like the lines and dots beside them, not the text size.
    HFONT glyphAt(int dpi) const;

private:
    HFONT sized(int dpi, int percent) const;
    mutable std::map<int, HFONT> byDpi_;  // by dpi * 1000 + text size
};

// Holds the device context to draw on and nothing else. Every GDI object an operation makes is
// deleted before it returns, and the previous selections are restored.
struct Gfx {
    HDC dc;
    int dpi = 0;  // the DPI fonts are drawn at; 0: the screen's

    void fillRect(const tk::Rect& r, Color c) const;
    // fill/border: a colour or kNoColor; radius and border width in pixels.
    void roundRect(const tk::Rect& r, int radius, Color fill, Color border, int borderWidth) const;
    // Runs draw clipped to the rounded rectangle; squareTop keeps the two top corners square.
    void clipRound(const tk::Rect& r, int radius, bool squareTop, const std::function<void()>& draw) const;
    void gradient(const tk::Rect& r, Color from, Color to, bool horizontal) const;
    // One line of UTF-8 text; format gets DT_SINGLELINE | DT_NOPREFIX added.
    void text(const std::string& s, const UiFont* font, Color c, const tk::Rect& r, UINT format) const;
    // The same for a glyph that stands for an icon: at the DPI only (UiFont::glyphAt).
    void glyph(const std::string& s, const UiFont* font, Color c, const tk::Rect& r, UINT format) const;

private:
    void textIn(const std::string& s, HFONT handle, Color c, const tk::Rect& r, UINT format) const;
};

void fillCircle(HDC dc, int cx, int cy, int r, Color c);

// The screen's vertical DPI (96 when unknown).
int dpiY();
// The cached font for face, points and weight (never deleted).
const UiFont* loadFont(const std::string& face, int points, bool bold);
// The key under which loadFont caches (face, NUL, points, NUL, "b"/"r").
std::string fontCacheKey(const std::string& face, int points, bool bold);
// lfHeight for a point size at a DPI: -(points * dpi / 72 + 1) (FontHeight); UiFont::at scales it by
// the text size (ScaleText).
int fontHeight(int points, int dpi);
// The toolkit font: "Microsoft YaHei UI" 9 pt, made once; nullptr when that failed.
HFONT walkFont();
// The same at a DPI (the screen's for 0) and the kit's text size.
HFONT walkFont(int dpi);

// An icon that hands out handles for any size.
class Icon {
public:
    // ExeResource and Shell32 take the index-th icon of a file; OwnResource the icon with id index
    // in the running executable.
    enum class Source { File, ExeResource, Shell32, OwnResource };
    Icon(Source source, std::wstring path, int index) : source_(source), path_(std::move(path)), index_(index) {}
    // A handle of size x size pixels (cached); nullptr when it cannot be made.
    HICON handle(int size);
    Source source() const { return source_; }

private:
    Source source_;
    std::wstring path_;
    int index_;
    std::map<int, HICON> handles_;
};

// The icon file App::init was given, else the executable's first icon, else shell32's icon 3.
Icon* loadAppIcon();

}  // namespace brivel::tk
