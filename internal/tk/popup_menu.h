// A popup menu: the system's own, or drawn by the kit in its theme while the theme asks for drawn
// menus (the system draws its menus light whatever the look).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32_util.h"

namespace brivel::tk {

class Widget;

class PopupMenu {
public:
    PopupMenu();
    explicit operator bool() const { return static_cast<bool>(menu_); }
    void add(UINT id, const std::string& text, bool enabled = true, bool checked = false);
    void addSeparator();
    // TrackPopupMenu over owner's window (the flags as there; with TPM_RETURNCMD the command
    // chosen, 0 for none). Queued calls wait for it, as for every modal loop.
    UINT track(Widget& owner, UINT flags, int x, int y);

private:
    struct Item {
        std::string text;
        bool enabled = true, checked = false, separator = false;
    };
    void measure(MEASUREITEMSTRUCT& item, int dpi) const;
    void draw(const DRAWITEMSTRUCT& item, int dpi) const;

    win32::UniqueHMenu menu_;
    std::vector<std::unique_ptr<Item>> items_;  // where the owner-drawn entries point
    bool drawn_ = false;
};

}  // namespace brivel::tk
