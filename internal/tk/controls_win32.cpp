// The kit's painted controls: the capsule button and the check box.
#include "tk/controls.h"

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
        LOGBRUSH lb{BS_SOLID, Resolve(th.onAccent), 0};
        const auto width = static_cast<DWORD>(Scale(2, dpi));
        const win32::UniqueGdi pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID, width, &lb, 0, nullptr));
        if (pen) {
            const win32::SelectGuard selected(dc, pen.get());
            POINT pts[3];
            for (int i = 0; i < 3; ++i) pts[i] = POINT{geo.mark[i][0], geo.mark[i][1]};
            Polyline(dc, pts, 3);
        }
    }
    g.text(text_, loadFont(kFace, 9, false), en ? th.textDim : th.disabledText, tk::Rect{geo.textX, 0, geo.textW, rc.h},
           DT_VCENTER);
}

}  // namespace brivel::tk
