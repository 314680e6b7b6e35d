// Popup menus, owner-drawn in the kit's theme when it asks for drawn menus.
#include "tk/popup_menu.h"

#include <algorithm>

#include "tk/gfx.h"
#include "tk/layout_math.h"
#include "tk/theme.h"
#include "tk/toolkit.h"

namespace brivel::tk {
namespace {

// At 96 DPI: a row, a separator's height, where the check mark and the text start, the room after it.
constexpr int kRowHeight = 26, kSeparatorHeight = 9, kMarkX = 10, kTextX = 30, kTextAfter = 24;

}  // namespace

PopupMenu::PopupMenu() : menu_(CreatePopupMenu()), drawn_(CurrentTheme().drawnMenus) {}

void PopupMenu::add(UINT id, const std::string& text, bool enabled, bool checked) {
    if (!menu_) return;
    const UINT state = (enabled ? 0 : MF_GRAYED) | (checked ? MF_CHECKED : 0);
    if (!drawn_) {
        AppendMenuW(menu_.get(), MF_STRING | state, id, win32::Widen(text).c_str());
        return;
    }
    items_.push_back(std::make_unique<Item>(Item{text, enabled, checked, false}));
    AppendMenuW(menu_.get(), MF_OWNERDRAW | state, id, reinterpret_cast<LPCWSTR>(items_.back().get()));
}

void PopupMenu::addSeparator() {
    if (!menu_) return;
    if (!drawn_) {
        AppendMenuW(menu_.get(), MF_SEPARATOR, 0, nullptr);
        return;
    }
    items_.push_back(std::make_unique<Item>(Item{"", false, false, true}));
    AppendMenuW(menu_.get(), MF_OWNERDRAW | MF_SEPARATOR, 0, reinterpret_cast<LPCWSTR>(items_.back().get()));
}

UINT PopupMenu::track(Widget& owner, UINT flags, int x, int y) {
    if (!menu_) return 0;
    win32::UniqueGdi background;
    if (drawn_) {
        // The frame and the room around the entries in the theme's card, not the system's menu colour.
        background.reset(CreateSolidBrush(Resolve(CurrentTheme().card)));
        MENUINFO info{sizeof info};
        info.fMask = MIM_BACKGROUND;
        info.hbrBack = static_cast<HBRUSH>(background.get());
        if (background) SetMenuInfo(menu_.get(), &info);
        // The owner is asked to measure and draw the entries while the menu is open.
        owner.hooks.push_back([this, &owner](UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
            if (msg == WM_MEASUREITEM) {
                auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
                if (!item || item->CtlType != ODT_MENU) return std::nullopt;
                measure(*item, owner.dpi());
                return TRUE;
            }
            if (msg == WM_DRAWITEM) {
                const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
                if (!item || item->CtlType != ODT_MENU) return std::nullopt;
                draw(*item, owner.dpi());
                return TRUE;
            }
            return std::nullopt;
        });
    }
    UINT result = 0;
    {
        App::ModalScope modal;
        result = static_cast<UINT>(TrackPopupMenu(menu_.get(), flags, x, y, 0, owner.hwnd(), nullptr));
    }
    if (drawn_) owner.hooks.pop_back();
    menu_.reset();  // before the brush and the entries it points at
    return result;
}

void PopupMenu::measure(MEASUREITEMSTRUCT& item, int dpi) const {
    const auto* entry = reinterpret_cast<const Item*>(item.itemData);
    if (!entry) return;
    if (entry->separator) {
        item.itemWidth = 0;
        item.itemHeight = static_cast<UINT>(Scale(kSeparatorHeight, dpi));
        return;
    }
    const std::wstring wide = win32::Widen(entry->text);
    const win32::UniqueDc dc(CreateCompatibleDC(nullptr));
    const UiFont* font = loadFont(kFace, 9, false);
    const win32::SelectGuard keep(dc.get(), font ? font->at(dpi) : nullptr);
    SIZE extent{};
    GetTextExtentPoint32W(dc.get(), wide.c_str(), static_cast<int>(wide.size()), &extent);
    item.itemWidth = static_cast<UINT>(extent.cx + Scale(kTextX + kTextAfter, dpi));
    item.itemHeight = static_cast<UINT>(Scale(TextRowHeight(kRowHeight, kControlPoints, TextScale()), dpi));
}

void PopupMenu::draw(const DRAWITEMSTRUCT& item, int dpi) const {
    const auto* entry = reinterpret_cast<const Item*>(item.itemData);
    if (!entry) return;
    const Theme& th = CurrentTheme();
    Gfx g{item.hDC, dpi};
    const RECT& r = item.rcItem;
    const Rect row{r.left, r.top, r.right - r.left, r.bottom - r.top};
    const bool hot = (item.itemState & ODS_SELECTED) != 0 && entry->enabled;
    g.fillRect(row, hot ? th.selectedItem : th.card);
    if (entry->separator) {
        g.fillRect(Rect{row.x + Scale(8, dpi), row.y + row.h / 2, std::max(0, row.w - Scale(16, dpi)), 1},
                   th.cardBorder);
        return;
    }
    const Color text = !entry->enabled ? th.disabledText : hot ? th.selectedItemText : th.text;
    if (entry->checked) {
        g.glyph("✓", loadFont(kFace, 9, true), hot ? th.selectedItemText : th.accent,
                Rect{row.x + Scale(kMarkX, dpi), row.y, Scale(kTextX - kMarkX, dpi), row.h}, DT_VCENTER);
    }
    const int textX = Scale(kTextX, dpi);
    g.text(entry->text, loadFont(kFace, 9, false), text,
           Rect{row.x + textX, row.y, std::max(0, row.w - textX - Scale(8, dpi)), row.h}, DT_VCENTER | DT_END_ELLIPSIS);
}

}  // namespace brivel::tk
