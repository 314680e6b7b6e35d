// The select box: its painting, the keys that move the choice, and the popup of its entries (an
// owner-drawn menu that a screen reader reads through each entry's MSAA menu data).
#include "tk/select_box.h"

#include <oleacc.h>

#include <algorithm>

#include "platform/system.h"
#include "platform/win32_util.h"
#include "tk/field_box.h"
#include "tk/layout_math.h"

namespace brivel::tk {

using win32::Narrow;
using win32::Widen;

// ---- SelectBox ---------------------------------------------------------------------------------

Result<SelectBox*> SelectBox::New(tk::Widget* parent, std::vector<std::string> labels, int sel) {
    std::unique_ptr<SelectBox> s(new SelectBox());
    s->labels_ = std::move(labels);
    s->sel_ = sel;
    SelectBox* raw = s.get();
    if (auto r = s->init(parent, [raw](HDC dc, const tk::Rect& rc, int dpi) { raw->paint(dc, rc, dpi); }); !r)
        return Fail(r.error());
    s->setClickable([raw] { raw->popup(); });
    return parent->adopt(std::move(s));
}

void SelectBox::setSel(int index) {
    if (index < 0 || index >= static_cast<int>(labels_.size()) || index == sel_) return;
    keyChoosing_ = false;  // what the owner says stands
    sel_ = index;
    repaint();
}

int SelectBox::selIndex() {
    return sel_;
}

std::string SelectBox::accessibleText() {
    return (sel_ >= 0 && sel_ < static_cast<int>(labels_.size())) ? labels_[sel_] : std::string();
}

LRESULT SelectBox::extraState() {
    return static_cast<LRESULT>(selIndex() + 1) << 8;
}

void SelectBox::setAccessibleName(const std::string& name) {
    accessibleName_ = name;
}

std::optional<AccessibleFacts> SelectBox::accessibleFacts() {
    AccessibleFacts f = factsAs(ROLE_SYSTEM_COMBOBOX, L"打开");
    f.name = Widen(accessibleName_);  // the box's name; what it shows is its value
    f.value = Widen(accessibleText());
    return f;
}

void SelectBox::paint(HDC dc, const tk::Rect& rc, int dpi) {
    const Theme& th = CurrentTheme();
    auto [hov, dn, en] = states();
    const std::string shown = accessibleText();
    const bool active = en && (hov || dn);
    Gfx g{dc, dpi};
    g.fillRect(rc, th.card);
    // Off (the organisation's policy sets it): the kit's disabled colours, and the note why.
    g.roundRect(rc, Scale(10, dpi), en ? th.inputBg : th.buttonDisabledBg,
                !en      ? th.buttonDisabledBorder
                : active ? th.inputFocus
                         : th.inputBorder,
                1);
    const int noteWidth = !en && !note_.empty() ? Scale(kFieldNoteWidth, dpi) : 0;
    g.text(shown, loadFont(kFace, 9, false), en ? th.text : th.disabledText,
           tk::Rect{Scale(12, dpi), 0, rc.w - Scale(36, dpi) - noteWidth, rc.h}, DT_VCENTER | DT_END_ELLIPSIS);
    if (noteWidth > 0)
        g.text(note_, loadFont(kFace, 8, false), th.disabledText,
               tk::Rect{rc.w - Scale(30, dpi) - noteWidth, 0, noteWidth, rc.h}, DT_RIGHT | DT_VCENTER);
    LOGBRUSH lb{BS_SOLID, Resolve(!en ? th.disabledText : active ? th.accent : th.textDim), 0};
    const win32::UniqueGdi pen(
        ExtCreatePen(PS_GEOMETRIC | PS_SOLID, static_cast<DWORD>(Scale(2, dpi)), &lb, 0, nullptr));
    if (pen) {
        const win32::SelectGuard selected(dc, pen.get());
        const int cx = rc.w - Scale(18, dpi), cy = rc.h / 2;
        // A chevron through the corners of the drop-down triangle.
        POINT pts[3] = {{cx - Scale(4, dpi), cy - Scale(2, dpi)},
                        {cx, cy + Scale(3, dpi)},
                        {cx + Scale(4, dpi), cy - Scale(2, dpi)}};
        Polyline(dc, pts, 3);
    }
}

std::vector<std::pair<std::string, bool>> SelectBox::popupItems() {
    std::vector<std::pair<std::string, bool>> items;
    for (size_t i = 0; i < labels_.size(); ++i) {
        const bool current = static_cast<int>(i) == sel_;
        items.emplace_back((current ? "✓  " : "   ") + labels_[i], current);
    }
    return items;
}

bool SelectBox::onKey(WPARAM key) {
    if (key == VK_RETURN && keyChoosing_) {
        takeKeyChoice();
        return true;
    }
    if (key != VK_UP && key != VK_DOWN) return PaintWidget::onKey(key);
    if (!enabled) return true;
    const int next = sel_ + (key == VK_DOWN ? 1 : -1);
    if (next < 0 || next >= static_cast<int>(labels_.size())) return true;
    if (!keyChoosing_) keyFrom_ = sel_;
    keyChoosing_ = true;
    sel_ = next;
    repaint();
    return true;
}

void SelectBox::takeKeyChoice() {
    if (!keyChoosing_) return;
    keyChoosing_ = false;
    if (sel_ == keyFrom_) return;
    if (onSel) onSel(sel_);
}

void SelectBox::choose(int result) {
    if (result <= 0) return;
    const int c = result - 1;
    std::function<void(int)> handler;
    if (c < static_cast<int>(labels_.size())) sel_ = c;
    handler = onSel;
    repaint();
    if (handler) handler(c);
}

namespace {

constexpr int kPopupRowHeight = 30;  // 96-DPI units
constexpr int kPopupMarkX = 10, kPopupTextX = 30;

// One entry of the popup, drawn by the box: what a screen reader hears of it comes first (the
// system's menus read an owner-drawn entry's text from there).
struct PopupItem {
    MSAAMENUINFO reader{};
    std::wstring readText;
    std::string label;
    bool current = false;
};

}  // namespace

void SelectBox::measureItem(MEASUREITEMSTRUCT& item) {
    const int d = dpi();
    const auto* entry = reinterpret_cast<const PopupItem*>(item.itemData);
    int textWidth = 0;
    if (entry) {
        const std::wstring wide = Widen(entry->label);
        const win32::UniqueDc dc(CreateCompatibleDC(nullptr));
        const UiFont* font = loadFont(kFace, 9, false);
        const win32::SelectGuard keep(dc.get(), font ? font->at(d) : nullptr);
        SIZE extent{};
        GetTextExtentPoint32W(dc.get(), wide.c_str(), static_cast<int>(wide.size()), &extent);
        textWidth = extent.cx + Scale(kPopupTextX + 12, d);
    }
    item.itemWidth = static_cast<UINT>(std::max(popupItemWidth_, textWidth));
    item.itemHeight = static_cast<UINT>(Scale(TextRowHeight(kPopupRowHeight, kControlPoints, TextScale()), d));
}

void SelectBox::drawItem(const DRAWITEMSTRUCT& item) {
    const Theme& th = CurrentTheme();
    const auto* entry = reinterpret_cast<const PopupItem*>(item.itemData);
    if (!entry) return;
    const int d = dpi();
    Gfx g{item.hDC, d};
    const RECT& r = item.rcItem;
    const tk::Rect row{r.left, r.top, r.right - r.left, r.bottom - r.top};
    const bool hot = (item.itemState & ODS_SELECTED) != 0;
    g.fillRect(row, hot ? th.selectedItem : th.card);
    const UiFont* font = loadFont(kFace, 9, false);
    // The one mark: the selected entry's tick, in the accent.
    if (entry->current) {
        g.glyph("✓", loadFont(kFace, 9, true), th.accent,
                tk::Rect{row.x + Scale(kPopupMarkX, d), row.y, Scale(kPopupTextX - kPopupMarkX, d), row.h}, DT_VCENTER);
    }
    const int textX = Scale(kPopupTextX, d);
    g.text(entry->label, font, hot ? th.selectedItemText : th.text,
           tk::Rect{row.x + textX, row.y, std::max(0, row.w - textX - Scale(8, d)), row.h},
           DT_VCENTER | DT_END_ELLIPSIS);
}

LRESULT SelectBox::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MEASUREITEM: {
            auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
            if (!item || item->CtlType != ODT_MENU) break;
            measureItem(*item);
            return TRUE;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            if (!item || item->CtlType != ODT_MENU) break;
            drawItem(*item);
            return TRUE;
        }
        case WM_KILLFOCUS: takeKeyChoice(); break;
        default: break;
    }
    return PaintWidget::WndProc(msg, wp, lp);
}

void SelectBox::popup() {
    const Theme& th = CurrentTheme();
    takeKeyChoice();  // a choice the keys were making is taken before the list shows the next one
    win32::UniqueHMenu menu(CreatePopupMenu());
    if (!menu) return;
    const auto texts = popupItems();
    std::vector<PopupItem> entries(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        bool ok = true;
        PopupItem& e = entries[i];
        e.readText = Widen(texts[i].first, &ok);
        if (!ok) continue;  // a label with a NUL cannot be shown; the others keep their ids
        e.label = labels_[i];
        e.current = texts[i].second;
        e.reader.dwMSAASignature = MSAA_MENU_SIG;
        e.reader.cchWText = static_cast<DWORD>(e.readText.size());
        e.reader.pszWText = e.readText.data();
        // Drawn by the box: one mark on the selected entry (the system's check would be a second),
        // and entries as wide as the box.
        AppendMenuW(menu.get(), MF_OWNERDRAW, i + 1, reinterpret_cast<LPCWSTR>(&e));
    }
    const win32::UniqueGdi background(CreateSolidBrush(Resolve(th.card)));
    MENUINFO info{sizeof(info)};
    info.fMask = MIM_BACKGROUND;
    info.hbrBack = static_cast<HBRUSH>(background.get());
    if (background) SetMenuInfo(menu.get(), &info);
    // The system adds to an owner-drawn entry's width twice the menu font's average character, and
    // the popup its frame on both sides: what is left of the box's width is the entries'.
    NONCLIENTMETRICSW metrics{sizeof(metrics)};
    int added = 2 * GetSystemMetrics(SM_CXEDGE);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        const win32::UniqueGdi menuFont(CreateFontIndirectW(&metrics.lfMenuFont));
        const win32::UniqueDc dc(CreateCompatibleDC(nullptr));
        const win32::SelectGuard keep(dc.get(), menuFont.get());
        TEXTMETRICW tm{};
        if (GetTextMetricsW(dc.get(), &tm)) added += 2 * tm.tmAveCharWidth;
    }
    popupItemWidth_ = std::max(0, bounds().w - added);
    POINT anchor{0, bounds().h};
    ClientToScreen(hwnd_, &anchor);
    int result = 0;
    {
        tk::App::ModalScope modal;
        result = static_cast<int>(TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, anchor.x,
                                                   anchor.y, hwnd_, nullptr));
    }
    menu.reset();
    popupItemWidth_ = 0;
    choose(result);
}

void SelectBox::setNote(const std::string& note) {
    note_ = note;
    repaint();
}

}  // namespace brivel::tk
