// Drawing primitives under Wine, painted into 32-bit DIB sections and read back pixel by pixel.
#include <gtest/gtest.h>

#include <windows.h>

#include "tk/gfx.h"
#include "widget_fixture.h"

namespace brivel::ui {
namespace {

TEST(Primitives, FillRectAndRoundRect) {
    Dib d(40, 40);
    tk::Gfx g{d.dc()};
    // Zero width and negative height must both draw nothing, so the count covers the whole bitmap.
    g.fillRect({5, 5, 0, 10}, kRed);
    g.fillRect({5, 5, 10, -1}, kRed);
    EXPECT_EQ(d.countOf(kRed, {0, 0, 40, 40}), 0);
    g.fillRect({5, 5, 10, 10}, kRed);
    // 10 by 10 gives exactly 100 pixels, so the right and bottom edges are exclusive.
    EXPECT_EQ(d.countOf(kRed, {0, 0, 40, 40}), 100);

    // Refilled before each case, since otherwise red left by the previous shape could satisfy the
    // next check.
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
    // The callback paints the full rectangle, so a corner still in the base colour can only come
    // from the clip.
    g.clipRound({0, 0, 60, 40}, 12, true, [&] { g.fillRect({0, 0, 60, 40}, kRed); });
    EXPECT_EQ(d.at(0, 0), kRed);  // top corners square
    EXPECT_EQ(d.at(59, 0), kRed);
    EXPECT_EQ(d.at(0, 39), kBase);  // bottom corners rounded
    EXPECT_EQ(d.at(59, 39), kBase);
    EXPECT_EQ(d.at(30, 39), kRed);
}

TEST(Primitives, GradientEnds) {
    Dib d(200, 10);
    tk::Gfx g{d.dc()};
    g.gradient({0, 0, 200, 10}, colAccent, colAccentEnd, true);
    EXPECT_EQ(d.at(0, 5), tk::Resolve(colAccent));
    // Column 199 is the last of 200: the end colour has to be reached inside the rectangle, not
    // one pixel past it.
    EXPECT_EQ(d.at(199, 5), tk::Resolve(colAccentEnd));
}

TEST(Primitives, TextAndFonts) {
    Dib d(100, 30);
    tk::Gfx g{d.dc()};
    const tk::UiFont* f = tk::loadFont("Microsoft YaHei UI", 9, false);
    g.text("", f, kRed, {0, 0, 100, 30}, DT_VCENTER);
    tk::UiFont none;  // no handle
    g.text("Hello", &none, kRed, {0, 0, 100, 30}, DT_VCENTER);
    g.text("Hello", nullptr, kRed, {0, 0, 100, 30}, DT_VCENTER);
    // 100 * 30 = 3000 pixels, all untouched: empty text, a font without a handle and a null font
    // each draw nothing.
    EXPECT_EQ(d.countOf(kBase, {0, 0, 100, 30}), 3000);
    g.text("Hello", f, kRed, {0, 0, 100, 30}, DT_VCENTER);
    EXPECT_LT(d.countOf(kBase, {0, 0, 100, 30}), 3000);

    // These compare pointers: equal arguments share one cached font, and the bold flag tells
    // entries apart.
    EXPECT_EQ(tk::loadFont("Microsoft YaHei UI", 9, true), tk::loadFont("Microsoft YaHei UI", 9, true));
    EXPECT_NE(tk::loadFont("Microsoft YaHei UI", 9, true), tk::loadFont("Microsoft YaHei UI", 9, false));
    // The explicit length keeps the embedded NULs, where a plain literal would end at the first:
    // F, NUL, 9, NUL, b is 5.
    EXPECT_EQ(tk::fontCacheKey("F", 9, true), std::string("F\0"
                                                          "9\0b",
                                                          5));
    EXPECT_EQ(tk::fontCacheKey("F", -3, false), std::string("F\0-3\0r", 6));
    // Each height is the whole part of pt * 96 / 72, plus one, negated: 8 gives 10.67, so -11, and
    // 9 gives exactly 12, so -13.
    const std::pair<int, int> heights[] = {{8, -11}, {9, -13}, {15, -21}, {19, -26}};
    for (auto [pt, h] : heights) EXPECT_EQ(tk::fontHeight(pt, 96), h) << pt;
    // The -21 below holds only at 96 DPI, so stop here on another.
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
    // Checked first because two null results would also compare equal.
    ASSERT_NE(tk::walkFont(), nullptr);
    EXPECT_EQ(tk::walkFont(), tk::walkFont());
}

TEST(Primitives, Circle) {
    Dib d(30, 30);
    tk::fillCircle(d.dc(), 15, 15, 6, kRed);
    EXPECT_EQ(d.at(15, 15), kRed);
    EXPECT_EQ(d.at(15, 21), kRed);
    EXPECT_EQ(d.at(15, 23), kBase);
    // Five pixels off on both axes is about 7.1 from the centre: outside radius 6 but inside its
    // bounding square, so a square would fail here.
    EXPECT_EQ(d.at(10, 10), kBase);
}
}  // namespace
}  // namespace brivel::ui
