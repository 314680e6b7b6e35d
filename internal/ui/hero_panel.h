// The hero banner: the connection state and the local virtual IP over the accent gradient.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "tk/toolkit.h"
#include "ui/theme.h"

namespace brivel::ui {

// The banner: a box its host window paints, read by a screen reader as static text ("state\nip").
class HeroPanel : public tk::Widget {
public:
    static Result<HeroPanel*> New(tk::Widget* parent, const std::string& title);
    void setState(const std::string& text, Color dot);
    void setIP(const std::string& ip);
    std::pair<std::string, Color> state();
    std::string ip();
    void paint(HDC dc, const tk::Rect& rc, int dpi);
    // Counted, so tests can see how often the banner asks to be painted again.
    int repaintRequests() const { return repaints_; }

protected:
    bool paintsInHost() const override { return true; }
    void paintInHost(HDC dc, const tk::Rect& rc) override { paint(dc, rc, dpi()); }
    std::optional<tk::AccessibleItem> accessibleItem() const override;

private:
    HeroPanel() = default;
    // Paints the banner again, and tells a listening reader when what it reads changed.
    void changed(bool text);
    int repaints_ = 0;
    std::string title_;
    std::string state_ = "未连接";
    Color stateColor_ = kHeroInitialDot;
    std::string ip_ = "—";
    const std::string subtitle_ = "本机虚拟 IP";
};

}  // namespace brivel::ui
