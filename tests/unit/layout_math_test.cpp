// The kit's DPI rule, box solver and control measures, without any window.
#include <gtest/gtest.h>

#include <climits>

#include "tk/layout_math.h"

namespace brivel::tk {
namespace {

// One rule for every length the kit lays out or paints: v at 96 DPI, else dpi * v / 96 truncated
// toward zero, an unknown DPI (0 or less) as 96, and "no limit" left alone.
TEST(LayoutMath, ScaleTruncatesTowardZero) {
    struct Case {
        int v, dpi, px;
    };
    for (const Case& c : {Case{10, 96, 10}, Case{10, 144, 15}, Case{10, 120, 12}, Case{10, 0, 10}, Case{10, -5, 10},
                          Case{13, 144, 19}, Case{13, 120, 16}, Case{1, 144, 1}, Case{3, 168, 5}, Case{7, 72, 5},
                          Case{-3, 144, -4}, Case{0, 144, 0}, Case{760, 144, 1140}, Case{1, 95, 0}}) {
        EXPECT_EQ(Scale(c.v, c.dpi), c.px) << c.v << " at " << c.dpi;
    }
}

TEST(LayoutMath, NoLimitStaysNoLimit) {
    for (int dpi : {0, 96, 120, 144, 192, 288}) EXPECT_EQ(Scale(kNoMax, dpi), kNoMax) << dpi;
    EXPECT_EQ(EffectiveDpi(0), 96);
    EXPECT_EQ(EffectiveDpi(-1), 96);
    EXPECT_EQ(EffectiveDpi(144), 144);
}

TEST(LayoutMath, ButtonAndCheckBoxMeasures) {
    EXPECT_EQ(ButtonRadius(36, 96), 10);
    EXPECT_EQ(ButtonRadius(16, 96), 8);
    EXPECT_EQ(ButtonRadius(20, 96), 10);
    EXPECT_EQ(ButtonRadius(54, 144), 15);
    const CheckGeometry g = CheckBoxGeometry(96, 24, 96);
    EXPECT_EQ(g.side, 18);
    EXPECT_EQ(g.x, 1);
    EXPECT_EQ(g.y, 3);
    EXPECT_EQ(g.w, 17);
    EXPECT_EQ(g.mark[0][0], 1 + 18 * 24 / 100);
    EXPECT_EQ(g.mark[2][1], 3 + 18 * 30 / 100);
    EXPECT_EQ(g.textX, 26);
    EXPECT_EQ(CheckBoxGeometry(96, 10, 96).side, 8);  // H - 2 when smaller
}

TEST(LayoutMath, BoxLayout) {
    // A column like the main window's button column: two fixed buttons, a fixed check box, a stretch.
    std::vector<BoxItem> items = {{36, 36}, {36, 36}, {24, 24}, {0, kNoMax}};
    auto p = SolveBox(items, 182, 140, 0, 0, 0, 0, 8);
    EXPECT_EQ(p[0].main, 0);
    EXPECT_EQ(p[1].main, 44);
    EXPECT_EQ(p[2].main, 88);
    EXPECT_EQ(p[3].main, 120);
    EXPECT_EQ(p[3].mainSize, 182 - 120);
    EXPECT_EQ(p[0].crossSize, 140);
    // A field row: fixed label, a growing field and a fixed check box, with margins.
    items = {{88, 88, 34, 34}, {0, kNoMax, 34, 34}, {96, 96, 34, 34}};
    p = SolveBox(items, 500, 40, 10, 10, 3, 3, 8);
    EXPECT_EQ(p[0].main, 10);
    EXPECT_EQ(p[1].main, 106);
    EXPECT_EQ(p[1].mainSize, 500 - 20 - 16 - 88 - 96);
    EXPECT_EQ(p[2].main + p[2].mainSize, 490);
    EXPECT_EQ(p[1].cross, 3);
    EXPECT_EQ(p[1].crossSize, 34);
    // Growing items share evenly and stop at their maximum.
    items = {{0, 10}, {0, kNoMax}, {0, kNoMax}};
    p = SolveBox(items, 100, 10, 0, 0, 0, 0, 0);
    EXPECT_EQ(p[0].mainSize, 10);
    EXPECT_EQ(p[1].mainSize + p[2].mainSize, 90);
    EXPECT_EQ(p[1].mainSize, 45);
    // Too little room: minimums stand, the rest overflows.
    p = SolveBox({{60, 60}, {60, 60}}, 100, 10, 0, 0, 0, 0, 0);
    EXPECT_EQ(p[1].main, 60);
}

}  // namespace
}  // namespace brivel::tk
