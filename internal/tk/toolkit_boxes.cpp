// The toolkit's boxes (windowless controls): their places in the host window, the host's paint of
// the painted ones, showing the windows inside, and their MSAA child ids in the host's object.
#include "tk/toolkit.h"

#include "platform/win32_util.h"

namespace brivel::tk {

void Widget::bindBox(Widget* parent) {
    parent_ = parent;
    box_ = true;
    if (parent && parent->layout_) parent->layout_->addWidget(this);
    if (paintsInHost()) {
        if (Widget* host = FromHwnd(hostHwnd())) host->hostsPaintedBoxes_ = true;
    }
}

void Widget::moveBox(const Rect& to) {
    const Rect from = frame_;
    frame_ = to;
    // No window moves, so the system repaints nothing by itself.
    HWND host = hostHwnd();
    if (!paintsInHost() || !host || !shown_ || !boxesAboveShown()) return;
    for (const Rect& r : {from, to}) {
        const RECT rc{r.x, r.y, r.x + r.w, r.y + r.h};
        InvalidateRect(host, &rc, FALSE);
    }
}

void Widget::paintHost() {
    const win32::PaintDc paint(hwnd_);
    HDC dc = paint.get();
    if (!dc) return;
    const RECT area = paint.info().rcPaint;
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return;
    if (!paintedOnce_) {
        // Nothing is on the screen yet for a half-drawn frame to flicker against: the first
        // paint goes straight onto the window, without a buffer to make, fill and copy.
        paintedOnce_ = true;
        FillRect(dc, &area, backgroundBrush());
        paintBoxesIn(dc);
        return;
    }
    // Drawn off the screen and copied in one go: the background and the boxes on it never show
    // one without the other.
    const win32::UniqueDc mem(CreateCompatibleDC(dc));
    const win32::UniqueGdi bmp(CreateCompatibleBitmap(dc, w, h));
    if (!mem || !bmp) return;
    const win32::SelectGuard selected(mem.get(), bmp.get());
    SetViewportOrgEx(mem.get(), -area.left, -area.top, nullptr);
    FillRect(mem.get(), &area, backgroundBrush());
    paintBoxesIn(mem.get());
    SetViewportOrgEx(mem.get(), 0, 0, nullptr);
    BitBlt(dc, area.left, area.top, w, h, mem.get(), 0, 0, SRCCOPY);
}

void Widget::paintBoxesIn(HDC dc) const {
    for (const auto& child : children_) {
        if (!child->box_ || !child->shown_) continue;  // a window paints itself
        if (child->paintsInHost() && child->frame_.w > 0 && child->frame_.h > 0) {
            const int saved = SaveDC(dc);
            OffsetViewportOrgEx(dc, child->frame_.x, child->frame_.y, nullptr);
            IntersectClipRect(dc, 0, 0, child->frame_.w, child->frame_.h);
            child->paintInHost(dc, Rect{0, 0, child->frame_.w, child->frame_.h});
            RestoreDC(dc, saved);
        }
        child->paintBoxesIn(dc);
    }
}

std::vector<AccessibleItem> Widget::accessibleBoxesOf(HWND host) {
    std::vector<AccessibleItem> out;
    if (Widget* w = FromHwnd(host)) w->collectAccessibleBoxes(out);
    return out;
}

long Widget::itemId() {
    // Above the system's child ids for the child windows (their places in its list), and above
    // those of the boxes with a control id.
    static long nextItemId = 2 * kBoxItemIdBase;
    if (itemId_ == 0) itemId_ = boxId_ > 0 ? kBoxItemIdBase + boxId_ : nextItemId++;
    return itemId_;
}

void Widget::announceNameChange() {
    // A box no reader has been given a number for yet (and that has no control id) is news to
    // none: it is numbered when one first asks.
    HWND host = hostHwnd();
    if (!box_ || !host || (itemId_ == 0 && boxId_ == 0)) return;
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, host, OBJID_CLIENT, itemId());
}

void Widget::collectAccessibleBoxes(std::vector<AccessibleItem>& out) {
    for (const auto& child : children_) {
        if (!child->box_ || !child->shown_) continue;  // a window answers for itself
        const Rect& f = child->frame_;
        if (f.w > 0 && f.h > 0) {
            if (std::optional<AccessibleItem> item = child->accessibleItem()) {
                item->id = child->itemId();
                item->place = RECT{f.x, f.y, f.x + f.w, f.y + f.h};
                out.push_back(std::move(*item));
            }
        }
        child->collectAccessibleBoxes(out);
    }
}

HWND Widget::hostHwnd() const {
    const Widget* w = this;
    while (w && w->box_) w = w->parent_;
    return w ? w->hwnd_ : nullptr;
}

Rect Widget::placeInHost() const {
    if (box_) return frame_;
    RECT rc{};
    if (!hwnd_) return {};
    GetWindowRect(hwnd_, &rc);
    if (HWND p = GetParent(hwnd_)) MapWindowPoints(HWND_DESKTOP, p, reinterpret_cast<POINT*>(&rc), 2);
    return {rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
}

bool Widget::showsNewWindows() const {
    return !box_ || (shown_ && boxesAboveShown());
}

bool Widget::boxesAboveShown() const {
    for (const Widget* w = parent_; w && w->box_; w = w->parent_) {
        if (!w->shown_) return false;
    }
    return true;
}

void Widget::showWindowsInBox() {
    const bool boxShown = showsNewWindows();
    for (const auto& child : children_) {
        if (child->box_) {
            child->showWindowsInBox();
        } else if (child->hwnd_) {
            ShowWindow(child->hwnd_, boxShown && child->shown_ ? SW_SHOWNA : SW_HIDE);
        }
    }
}

}  // namespace brivel::tk
