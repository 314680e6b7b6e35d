// The client's controls: the capsule button, the check box, the select box, the framed field and
// the read-only text view.
#include "tk/widgets.h"

#include <oleacc.h>

#include <algorithm>

#include "common/scope_exit.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "tk/layout_math.h"

namespace brivel::tk {

using win32::Narrow;
using win32::Widen;

// ---- CapsuleButton -----------------------------------------------------------------------------

Result<CapsuleButton*> CapsuleButton::New(tk::Widget* parent, const std::string& text, BtnStyle style) {
    std::unique_ptr<CapsuleButton> b(new CapsuleButton());
    b->text_ = text;
    b->style_ = style;
    CapsuleButton* raw = b.get();
    if (auto r = b->init(parent, [raw](HDC dc, const tk::Rect& rc, int dpi) { raw->paint(dc, rc, dpi); }); !r)
        return Fail(r.error());
    return parent->adopt(std::move(b));
}

void CapsuleButton::setStyle(BtnStyle style) {
    if (style == style_) return;
    style_ = style;
    repaint();
}

void CapsuleButton::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    repaint();
}

std::string CapsuleButton::text() {
    return text_;
}

std::optional<AccessibleFacts> CapsuleButton::accessibleFacts() {
    return factsAs(ROLE_SYSTEM_PUSHBUTTON, L"按下");
}

void CapsuleButton::paint(HDC dc, const tk::Rect& rc, int dpi) {
    const Theme& th = CurrentTheme();
    auto [hov, dn, en] = states();
    const std::string label = text();
    Gfx g{dc, dpi};
    g.fillRect(rc, th.card);
    const int radius = ButtonRadius(rc.h, dpi);
    const UINT centred = DT_CENTER | DT_VCENTER;
    if (!en) {
        g.roundRect(rc, radius, th.buttonDisabledBg, th.buttonDisabledBorder, 1);
        g.text(label, loadFont(kFace, 9, false), th.buttonDisabledText, rc, centred);
        return;
    }
    if (style_ != btnPrimary) {
        g.roundRect(rc, radius, th.card, hov ? th.inputFocus : th.secondaryBorder, 1);
        g.text(label, loadFont(kFace, 9, true), hov ? th.accent : th.secondaryText, rc, centred);
        return;
    }
    Color from = hov ? th.accentHover : th.accent;
    Color to = th.accentEnd;
    if (dn) from = to = th.accentDown;
    g.clipRound(rc, radius, false, [&] { g.gradient(rc, from, to, true); });
    g.text(label, loadFont(kFace, 9, true), th.onAccent, rc, centred);
}

// ---- CheckBox ----------------------------------------------------------------------------------

Result<CheckBox*> CheckBox::New(tk::Widget* parent, const std::string& text, bool checked) {
    std::unique_ptr<CheckBox> c(new CheckBox());
    c->text_ = text;
    c->checked_ = checked;
    CheckBox* raw = c.get();
    if (auto r = c->init(parent, [raw](HDC dc, const tk::Rect& rc, int dpi) { raw->paint(dc, rc, dpi); }); !r)
        return Fail(r.error());
    c->setClickable([raw] { raw->toggle(); });
    return parent->adopt(std::move(c));
}

void CheckBox::toggle() {
    bool now;
    std::function<void(bool)> handler;
    checked_ = !checked_;
    now = checked_;
    handler = onToggle;
    repaint();
    if (handler) handler(now);
}

void CheckBox::setChecked(bool on) {
    if (on == checked_) return;
    checked_ = on;
    repaint();
}

bool CheckBox::isChecked() {
    return checked_;
}

LRESULT CheckBox::extraState() {
    return isChecked() ? kStateChecked : 0;
}

std::optional<AccessibleFacts> CheckBox::accessibleFacts() {
    AccessibleFacts f = factsAs(ROLE_SYSTEM_CHECKBUTTON, isChecked() ? L"清除" : L"选中");
    if (isChecked()) f.addState |= STATE_SYSTEM_CHECKED;
    return f;
}

void CheckBox::paint(HDC dc, const tk::Rect& rc, int dpi) {
    const Theme& th = CurrentTheme();
    auto [hov, dn, en] = states();
    (void)dn;
    const bool checked = isChecked();
    Gfx g{dc, dpi};
    g.fillRect(rc, th.card);
    const CheckGeometry geo = CheckBoxGeometry(rc.w, rc.h, dpi);
    const tk::Rect square{geo.x, geo.y, geo.w, geo.h};
    if (!en) {
        g.roundRect(square, 4, th.disabled, th.disabled, 1);
    } else if (checked) {
        g.roundRect(square, 4, th.accent, th.accent, 1);
    } else {
        g.roundRect(square, 4, th.inputBg, hov ? th.inputFocus : th.inputBorder, 1);
    }
    if (checked && en) {
        LOGBRUSH lb{BS_SOLID, th.onAccent, 0};
        const auto width = static_cast<DWORD>(Scale(2, dpi));
        const win32::UniqueGdi pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID, width, &lb, 0, nullptr));
        if (pen) {
            const win32::SelectGuard selected(dc, pen.get());
            POINT pts[3];
            for (int i = 0; i < 3; ++i) pts[i] = POINT{geo.mark[i][0], geo.mark[i][1]};
            Polyline(dc, pts, 3);
        }
    }
    g.text(text_, loadFont(kFace, 9, false), en ? th.textDim : th.disabledText,
           tk::Rect{geo.textX, 0, geo.textW, rc.h}, DT_VCENTER);
}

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
    LOGBRUSH lb{BS_SOLID, !en ? th.disabledText : active ? th.accent : th.textDim, 0};
    const win32::UniqueGdi pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID, static_cast<DWORD>(Scale(2, dpi)), &lb, 0, nullptr));
    if (pen) {
        const win32::SelectGuard selected(dc, pen.get());
        const int cx = rc.w - Scale(18, dpi), cy = rc.h / 2;
        // A chevron through the corners of the drop-down triangle.
        POINT pts[3] = {{cx - Scale(4, dpi), cy - Scale(2, dpi)}, {cx, cy + Scale(3, dpi)}, {cx + Scale(4, dpi), cy - Scale(2, dpi)}};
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
    item.itemHeight = static_cast<UINT>(Scale(kPopupRowHeight, d));
}

void SelectBox::drawItem(const DRAWITEMSTRUCT& item) {
    const Theme& th = CurrentTheme();
    const auto* entry = reinterpret_cast<const PopupItem*>(item.itemData);
    if (!entry) return;
    const int d = dpi();
    Gfx g{item.hDC, d};
    const RECT& r = item.rcItem;
    const tk::Rect row{r.left, r.top, r.right - r.left, r.bottom - r.top};
    g.fillRect(row, (item.itemState & ODS_SELECTED) ? th.selectedItem : th.card);
    const UiFont* font = loadFont(kFace, 9, false);
    // The one mark: the selected entry's tick, in the accent.
    if (entry->current) {
        g.text("✓", loadFont(kFace, 9, true), th.accent,
               tk::Rect{row.x + Scale(kPopupMarkX, d), row.y, Scale(kPopupTextX - kPopupMarkX, d), row.h}, DT_VCENTER);
    }
    const int textX = Scale(kPopupTextX, d);
    g.text(entry->label, font, th.text, tk::Rect{row.x + textX, row.y, std::max(0, row.w - textX - Scale(8, d)), row.h},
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
    HMENU menu = CreatePopupMenu();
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
        AppendMenuW(menu, MF_OWNERDRAW, i + 1, reinterpret_cast<LPCWSTR>(&e));
    }
    const win32::UniqueGdi background(CreateSolidBrush(th.card));
    MENUINFO info{sizeof(info)};
    info.fMask = MIM_BACKGROUND;
    info.hbrBack = static_cast<HBRUSH>(background.get());
    if (background) SetMenuInfo(menu, &info);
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
        result = static_cast<int>(
            TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, anchor.x, anchor.y, hwnd_, nullptr));
    }
    DestroyMenu(menu);
    popupItemWidth_ = 0;
    choose(result);
}

// ---- FocusEdit, FieldBox -----------------------------------------------------------------------

Result<FocusEdit*> FocusEdit::New(tk::Widget* parent) {
    std::unique_ptr<FocusEdit> e(new FocusEdit());
    if (auto r = e->create(parent, 0); !r) return Fail(r.error());  // the field's card is its frame
    return parent->adopt(std::move(e));
}

namespace {

// Height of one line of the edit's font, plus the control's own inner margins.
int editLineHeight(HWND h) {
    HDC dc = GetDC(h);
    if (!dc) return 0;
    const ScopeExit release([&] { ReleaseDC(h, dc); });
    TEXTMETRICW tm{};
    {
        const win32::SelectGuard selected(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
        GetTextMetricsW(dc, &tm);
    }
    return tm.tmHeight + 2;
}

}  // namespace

LRESULT FocusEdit::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETFOCUS && onFocus) onFocus(true);
    if (msg == WM_KILLFOCUS && onFocus) onFocus(false);
    switch (msg) {
        case WM_NCCALCSIZE: {
            // A single-line edit draws its text at the top; a non-client band above and below
            // centres the line in the field.
            const LRESULT r = LineEdit::WndProc(msg, wp, lp);
            RECT* rc = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
            const int line = editLineHeight(hwnd_);
            const int h = rc->bottom - rc->top;
            if (line > 0 && h > line) {
                rc->top += (h - line) / 2;
                rc->bottom = rc->top + line;
            }
            return r;
        }
        case WM_SETFONT: {
            // The band above and below the line is worked out for the font: a new font (a change
            // of DPI) needs it again, or the line keeps the old font's height and its foot is cut.
            const LRESULT r = LineEdit::WndProc(msg, wp, lp);
            SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
            return r;
        }
        case WM_NCPAINT: {
            HDC dc = GetWindowDC(hwnd_);
            if (!dc) return 0;
            RECT win{}, client{};
            GetWindowRect(hwnd_, &win);
            GetClientRect(hwnd_, &client);
            MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&client), 2);
            OffsetRect(&client, -win.left, -win.top);
            OffsetRect(&win, -win.left, -win.top);
            ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
            FillRect(dc, &win, parent_ ? parent_->backgroundBrush() : GetSysColorBrush(COLOR_WINDOW));
            ReleaseDC(hwnd_, dc);
            return 0;
        }
        case WM_NCHITTEST: {
            const LRESULT r = LineEdit::WndProc(msg, wp, lp);
            return (r == HTNOWHERE || r == HTBORDER) ? HTCLIENT : r;
        }
        default:
            return LineEdit::WndProc(msg, wp, lp);
    }
}

std::string FieldBox::Text() const {
    return edit ? edit->text() : std::string();
}

Result<FieldBox> newFieldFrame(tk::Widget* parent) {
    const Theme& th = CurrentTheme();
    auto card = Card::New(parent, 10, th.inputBg, th.inputBorder, false);
    if (!card) return Fail(card.error());
    (*card)->setMinMaxSize(tk::Size{0, 34}, tk::Size{0, 34});
    (*card)->setLayout(hboxLayout(tk::Margins{10, 4, 10, 4}, 0));
    (*card)->focus = th.inputFocus;
    return FieldBox{*card, nullptr};
}

Result<void> addFieldEdit(FieldBox& box, bool password, HFONT font) {
    const Theme& th = CurrentTheme();
    if (!box.card || box.edit) return Fail("the field has no frame, or has its edit already");
    auto edit = FocusEdit::New(box.card);
    if (!edit) return Fail(edit.error());
    Card* c = box.card;
    (*edit)->onFocus = [c](bool on) { c->setFocused(on); };
    HWND h = (*edit)->hwnd();
    if (font && reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)) != font) (*edit)->setFont(font);
    (*edit)->setTextColor(th.text);
    if (password) (*edit)->setPasswordMode(true);
    box.edit = *edit;
    // Made after its frame was laid out: the frame places it.
    box.card->relayout();
    return {};
}

void SetFieldManaged(FieldBox& box, bool managed, const std::string& note) {
    const Theme& th = CurrentTheme();
    if (!box.card) return;
    box.card->setColors(managed ? th.buttonDisabledBg : th.inputBg, managed ? th.buttonDisabledBorder : th.inputBorder);
    box.card->focus = managed ? 0 : th.inputFocus;
    box.card->setNote(managed ? note : std::string(), kFieldNoteWidth);
    // The note has its room at the frame's end: the edit stops before it.
    if (tk::Layout* l = box.card->layout())
        l->setMargins(tk::Margins{10, 4, managed ? 10 + kFieldNoteWidth + 4 : 10, 4});
    box.card->relayout();
    if (!box.edit) return;
    SendMessageW(box.edit->hwnd(), EM_SETREADONLY, managed ? TRUE : FALSE, 0);
    box.edit->setTextColor(managed ? th.disabledText : th.text);
    InvalidateRect(box.edit->hwnd(), nullptr, TRUE);
}

void SelectBox::setNote(const std::string& note) {
    note_ = note;
    repaint();
}

Result<FieldBox> newFieldBox(tk::Widget* parent, bool password) {
    auto box = newFieldFrame(parent);
    if (!box) return Fail(box.error());
    if (auto r = addFieldEdit(*box, password, walkFont()); !r) return Fail(r.error());
    return *box;
}

}  // namespace brivel::tk
