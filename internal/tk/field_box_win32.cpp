// The field box: a painted frame with the system's edit inside, the edit centred in it, and the
// read-only look of a field the organisation's policy sets.
#include "tk/field_box.h"

#include "common/scope_exit.h"
#include "platform/win32_util.h"

namespace brivel::tk {

// ---- FocusEdit, FieldBox -----------------------------------------------------------------------

Result<FocusEdit*> FocusEdit::New(tk::Widget* parent) {
    std::unique_ptr<FocusEdit> e(new FocusEdit());
    if (auto r = e->create(parent, 0); !r) return Fail(r.error());  // the field's card is its frame
    return parent->adopt(std::move(e));
}

namespace {

// Height of one line of the edit's font, plus the control's own inner margins.
int editLineHeight(HWND h) {
    const win32::WindowDc dc(h);
    if (!dc) return 0;
    TEXTMETRICW tm{};
    {
        const win32::SelectGuard selected(dc.get(), reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
        GetTextMetricsW(dc.get(), &tm);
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
            const auto dc = win32::WindowDc::Whole(hwnd_);
            if (!dc) return 0;
            RECT win{}, client{};
            GetWindowRect(hwnd_, &win);
            GetClientRect(hwnd_, &client);
            MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&client), 2);
            OffsetRect(&client, -win.left, -win.top);
            OffsetRect(&win, -win.left, -win.top);
            ExcludeClipRect(dc.get(), client.left, client.top, client.right, client.bottom);
            FillRect(dc.get(), &win, parent_ ? parent_->backgroundBrush() : GetSysColorBrush(COLOR_WINDOW));
            return 0;
        }
        case WM_NCHITTEST: {
            const LRESULT r = LineEdit::WndProc(msg, wp, lp);
            return (r == HTNOWHERE || r == HTBORDER) ? HTCLIENT : r;
        }
        default: return LineEdit::WndProc(msg, wp, lp);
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
    (*card)->setTextLine(kControlPoints);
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

Result<FieldBox> newFieldBox(tk::Widget* parent, bool password) {
    auto box = newFieldFrame(parent);
    if (!box) return Fail(box.error());
    // At a larger text size the edit's font follows it at the frame's DPI; as designed, the kit's one font.
    HFONT font = TextScale() == kPlainTextScale ? walkFont() : walkFont(box->card->dpi());
    if (auto r = addFieldEdit(*box, password, font); !r) return Fail(r.error());
    return *box;
}

}  // namespace brivel::tk
