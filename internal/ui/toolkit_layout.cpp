// The toolkit's box layout: fixed gaps, stretches and the widgets' size limits, solved by SolveBox.
#include "ui/toolkit.h"

#include "ui/toolkit_internal.h"

namespace brivel::ui::tk {

// ---- Layout ------------------------------------------------------------------------------------

std::vector<BoxItem> Layout::boxItems(int dpi) const {
    const bool vertical = dir_ == Direction::Vertical;
    std::vector<BoxItem> out;
    // One item goes out for each layout entry, in the same order and with none skipped, because
    // apply() matches places[i] to items_[i] by index.
    out.reserve(items_.size());
    for (const Item& it : items_) {
        BoxItem b;
        if (it.widget) {
            const Size mn = it.widget->minSizePx(dpi);
            const Size mx = it.widget->maxSizePx(dpi);
            // "Main" is the direction the layout runs in: height for a vertical layout, width for
            // a horizontal one; "cross" is the other.
            b.minMain = vertical ? mn.h : mn.w;
            b.maxMain = vertical ? mx.h : mx.w;
            b.minCross = vertical ? mn.w : mn.h;
            b.maxCross = vertical ? mx.w : mx.h;
        } else if (it.stretch) {
            // A stretch may shrink to nothing and has no upper limit along the main axis; its zero
            // cross size keeps it from widening minimum().
            b = BoxItem{0, kNoMax, 0, 0};
        } else {
            // Equal lower and upper limits keep the gap rigid. It is scaled here, while widgets
            // are handed the DPI and answer in pixels.
            const int g = detail::Scale(it.fixed, dpi);
            b = BoxItem{g, g, 0, 0};
        }
        out.push_back(b);
    }
    return out;
}

void Layout::apply(int width, int height, int dpi) {
    const bool vertical = dir_ == Direction::Vertical;
    const Margins m{detail::Scale(margins_.left, dpi), detail::Scale(margins_.top, dpi),
                    detail::Scale(margins_.right, dpi), detail::Scale(margins_.bottom, dpi)};
    const int spacing = detail::Scale(spacing_, dpi);
    const auto items = boxItems(dpi);
    const auto places = vertical ? SolveBox(items, height, width, m.top, m.bottom, m.left, m.right, spacing)
                                 : SolveBox(items, width, height, m.left, m.right, m.top, m.bottom, spacing);
    int count = 0;
    for (const Item& it : items_) count += it.widget ? 1 : 0;
    HDWP batch = BeginDeferWindowPos(count);
    for (size_t i = 0; i < items_.size(); ++i) {
        Widget* w = items_[i].widget;
        if (!w || !w->hwnd()) continue;
        const BoxPlace& p = places[i];
        const int x = vertical ? p.cross : p.main;
        const int y = vertical ? p.main : p.cross;
        const int cx = vertical ? p.crossSize : p.mainSize;
        const int cy = vertical ? p.mainSize : p.crossSize;
        // A widget already in place is left alone: moving it to where it is still costs each
        // window in the subtree a round of WM_WINDOWPOSCHANGED, WM_SIZE and a relayout, and a
        // window's first showing and every repeated WM_SIZE would pay that for the whole tree.
        const Rect now = w->bounds();
        if (now.x == x && now.y == y && now.w == cx && now.h == cy) continue;
        if (batch) {
            batch = DeferWindowPos(batch, w->hwnd(), nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            SetWindowPos(w->hwnd(), nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (batch) EndDeferWindowPos(batch);
}

// Main sizes add up while the cross size is the largest one. At 96 DPI, a vertical layout of a
// 100x30 widget, a gap of 10 and an 80x20 widget, with spacing 6 and margins of 8, needs 60 + 12 +
// 16 = 88 in height and 100 + 16 = 116 in width.
Size Layout::minimum(int dpi) const {
    const bool vertical = dir_ == Direction::Vertical;
    const auto items = boxItems(dpi);
    int main = 0, cross = 0;
    for (const auto& b : items) {
        main += b.minMain;
        cross = std::max(cross, b.minCross);
    }
    // Spacing lies between neighbours, gaps and stretches included, so n items have n - 1 of them;
    // without the check an empty layout would come out one spacing too small.
    if (!items.empty()) main += detail::Scale(spacing_, dpi) * static_cast<int>(items.size() - 1);
    const int mainMargins = vertical ? margins_.top + margins_.bottom : margins_.left + margins_.right;
    const int crossMargins = vertical ? margins_.left + margins_.right : margins_.top + margins_.bottom;
    main += detail::Scale(mainMargins, dpi);
    cross += detail::Scale(crossMargins, dpi);
    return vertical ? Size{cross, main} : Size{main, cross};
}

}  // namespace brivel::ui::tk
