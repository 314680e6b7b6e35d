// The client's widget builder: the kit's builder, plus the client's own hero banner and peer table.
#pragma once

#include <string>

#include "tk/widget_builder.h"
#include "ui/hero_panel.h"
#include "ui/peer_table.h"

namespace brivel::ui {

class AppBuilder : public tk::WidgetBuilder {
public:
    HeroPanel* hero(tk::Widget* parent, const std::string& title, tk::Place place = {}) {
        if (failed()) return nullptr;
        return take(HeroPanel::New(parent, title), place);
    }
    PeerTableView* peerTable(tk::Widget* parent, tk::Place place = {}) {
        if (failed()) return nullptr;
        return take(PeerTableView::New(parent), place);
    }
};

}  // namespace brivel::ui
