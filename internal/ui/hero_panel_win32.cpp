// The hero banner's painting and what a screen reader hears of it.
#include "ui/hero_panel.h"

#include <oleacc.h>

#include <algorithm>
#include <array>

#include "tk/gfx.h"
#include "ui/display.h"
#include "ui/geometry.h"

namespace brivel::ui {
// ---- HeroPanel ---------------------------------------------------------------------------------

Result<HeroPanel*> HeroPanel::New(tk::Widget* parent, const std::string& title) {
    std::unique_ptr<HeroPanel> h(new HeroPanel());
    h->title_ = title;
    h->bindBox(parent);
    return parent->adopt(std::move(h));
}

void HeroPanel::setState(const std::string& text, Color dot) {
    const bool textChanged = text != state_;
    if (!textChanged && dot == stateColor_) return;
    state_ = text;
    stateColor_ = dot;
    changed(textChanged);
}

void HeroPanel::setIP(const std::string& ip) {
    if (ip == ip_) return;
    ip_ = ip;
    changed(true);
}

void HeroPanel::changed(bool text) {
    ++repaints_;
    invalidate();
    if (text) announceNameChange();
}

std::pair<std::string, Color> HeroPanel::state() {
    return {state_, stateColor_};
}

std::string HeroPanel::ip() {
    return ip_;
}

std::optional<tk::AccessibleItem> HeroPanel::accessibleItem() const {
    return tk::AccessibleItem{
        .name = win32::Widen(state_ + "\n" + ip_), .role = ROLE_SYSTEM_STATICTEXT, .state = STATE_SYSTEM_READONLY};
}

void HeroPanel::paint(HDC dc, const tk::Rect& rc, int dpi) {
    std::string state, ip;
    Color dot;
    state = state_;
    dot = stateColor_;
    ip = ip_;
    tk::Gfx g{dc, dpi};
    g.fillRect(rc, colBg);
    g.clipRound(rc, tk::Scale(14, dpi), true, [&] { g.gradient(rc, colHeroFrom, colHeroTo, true); });
    // Where the texts go at the text size (the design at 100 %), in 96-DPI units.
    const HeroPlaces at = HeroPlacesAt(tk::TextScale());
    const auto box = [&](const HeroPlaces::Box& b, int x, int w) {
        return tk::Rect{x, tk::Scale(b.y, dpi), w, tk::Scale(b.h, dpi)};
    };
    g.text(title_, tk::loadFont(kFace, at.title.points, true), colOnAccent,
           box(at.title, tk::Scale(at.title.x, dpi), tk::Scale(at.title.w, dpi)), DT_VCENTER);
    const int r = tk::Scale(4, dpi);
    tk::fillCircle(dc, tk::Scale(28, dpi) + r, tk::Scale(at.dotY, dpi), r, dot);
    g.text(state, tk::loadFont(kFace, at.state.points, true), kHeroStateText,
           box(at.state, tk::Scale(at.state.x, dpi), tk::Scale(at.state.w, dpi)), DT_VCENTER);
    const int x = tk::Scale(at.ip.x, dpi);
    const int w = rc.w - tk::Scale(28, dpi) - x;
    g.text(ip, tk::loadFont("Consolas", at.ip.points, true), colOnAccent, box(at.ip, x, w), DT_RIGHT | DT_VCENTER);
    g.text(subtitle_, tk::loadFont(kFace, at.subtitle.points, false), kHeroSubtitle, box(at.subtitle, x, w),
           DT_RIGHT | DT_VCENTER);
}

}  // namespace brivel::ui
