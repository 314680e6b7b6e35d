// The hero banner and the peer table.
#pragma once

#include <memory>
#include <string>

#include "ipc/records.h"
#include "ui/widgets.h"

namespace brivel::ui {

class HeroPanel : public tk::PaintWidget {
public:
    static Result<HeroPanel*> New(tk::Widget* parent, const std::string& title);
    void setState(const std::string& text, Color dot);
    void setIP(const std::string& ip);
    std::pair<std::string, Color> state();
    std::string ip();
    void paint(HDC dc, const tk::Rect& rc, int dpi);

protected:
    // "state\nip", for screen readers and tests.
    std::string accessibleText() override;

private:
    HeroPanel() = default;
    std::string title_;
    std::string state_ = "未连接";
    Color stateColor_ = kHeroInitialDot;
    std::string ip_ = "—";
    const std::string subtitle_ = "本机虚拟 IP";
};

class PeerTableView : public tk::PaintWidget {
public:
    static Result<PeerTableView*> New(tk::Widget* parent);
    // Keeps the list it is given; the offset stays.
    void setRows(std::shared_ptr<const ipc::PeerList> rows);
    int offset();
    void onWheel(WPARAM wParam);
    void paint(HDC dc, const tk::Rect& rc, int dpi);

protected:
    // One line per row, cells separated by tabs, as the table shows them.
    std::string accessibleText() override;

private:
    PeerTableView() = default;
    std::shared_ptr<const ipc::PeerList> rows_ = std::make_shared<const ipc::PeerList>();
    int offset_ = 0;
};

}  // namespace brivel::ui
