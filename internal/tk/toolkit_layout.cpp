// The toolkit's box layout: fixed gaps, stretches and the widgets' size limits, solved by SolveBox.
#include "tk/toolkit.h"

#include <vector>

#include "tk/toolkit_internal.h"

namespace brivel::tk {

// ---- Layout ------------------------------------------------------------------------------------

std::vector<BoxItem> Layout::boxItems(int dpi) const {
    const bool vertical = dir_ == Direction::Vertical;
    std::vector<BoxItem> out;
    out.reserve(items_.size());
    for (const Item& it : items_) {
        BoxItem b;
        if (it.widget) {
            const Size mn = it.widget->minSizePx(dpi);
            const Size mx = it.widget->maxSizePx(dpi);
            b.minMain = vertical ? mn.h : mn.w;
            b.maxMain = vertical ? mx.h : mx.w;
            b.minCross = vertical ? mn.w : mn.h;
            b.maxCross = vertical ? mx.w : mx.h;
        } else if (it.stretch) {
            b = BoxItem{0, kNoMax, 0, 0};
        } else {
            const int g = Scale(it.fixed, dpi);
            b = BoxItem{g, g, 0, 0};
        }
        out.push_back(b);
    }
    return out;
}

void Layout::apply(const Rect& area, int dpi) {
    const bool vertical = dir_ == Direction::Vertical;
    const Margins m{Scale(margins_.left, dpi), Scale(margins_.top, dpi), Scale(margins_.right, dpi),
                    Scale(margins_.bottom, dpi)};
    const int spacing = Scale(spacing_, dpi);
    const auto items = boxItems(dpi);
    const auto places = vertical ? SolveBox(items, area.h, area.w, m.top, m.bottom, m.left, m.right, spacing)
                                 : SolveBox(items, area.w, area.h, m.left, m.right, m.top, m.bottom, spacing);
    int count = 0;
    for (const Item& it : items_) count += it.widget && it.widget->hwnd() ? 1 : 0;
    std::vector<Widget*> movedBoxes;
    HDWP batch = count > 0 ? BeginDeferWindowPos(count) : nullptr;
    for (size_t i = 0; i < items_.size(); ++i) {
        Widget* w = items_[i].widget;
        if (!w) continue;
        const BoxPlace& p = places[i];
        const Rect target{area.x + (vertical ? p.cross : p.main), area.y + (vertical ? p.main : p.cross),
                          vertical ? p.crossSize : p.mainSize, vertical ? p.mainSize : p.crossSize};
        // A widget already in place is left alone: moving it to where it is still costs each
        // window in the subtree a round of WM_WINDOWPOSCHANGED, WM_SIZE and a relayout, and a
        // window's first showing and every repeated WM_SIZE would pay that for the whole tree.
        const Rect now = w->placeInHost();
        if (now.x == target.x && now.y == target.y && now.w == target.w && now.h == target.h) continue;
        if (w->box_) {
            w->moveBox(target);  // its windows move below, once this batch is done
            movedBoxes.push_back(w);
        } else if (!w->hwnd()) {
            continue;
        } else if (batch) {
            batch = DeferWindowPos(batch, w->hwnd(), nullptr, target.x, target.y, target.w, target.h,
                                   SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            SetWindowPos(w->hwnd(), nullptr, target.x, target.y, target.w, target.h, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (batch) EndDeferWindowPos(batch);
    for (Widget* box : movedBoxes) box->relayout();
}

Size Layout::minimum(int dpi) const {
    const bool vertical = dir_ == Direction::Vertical;
    const auto items = boxItems(dpi);
    int main = 0, cross = 0;
    for (const auto& b : items) {
        main += b.minMain;
        cross = std::max(cross, b.minCross);
    }
    if (!items.empty()) main += Scale(spacing_, dpi) * static_cast<int>(items.size() - 1);
    const int mainMargins = vertical ? margins_.top + margins_.bottom : margins_.left + margins_.right;
    const int crossMargins = vertical ? margins_.left + margins_.right : margins_.top + margins_.bottom;
    main += Scale(mainMargins, dpi);
    cross += Scale(crossMargins, dpi);
    return vertical ? Size{cross, main} : Size{main, cross};
}

}  // namespace brivel::tk
