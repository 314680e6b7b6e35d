// The main window under an organisation's policy: no disconnect while it keeps the machine
// connected, and who manages it in the status line (the form shows the fields it sets read-only).
#include <algorithm>

#include "platform/win32_util.h"
#include "ui/client_log.h"
#include "ui/geometry.h"
#include "ui/window.h"

namespace brivel::ui {

void Window::showManaged(const ManagedLook& look) {
    const ManagedLook& shown = form_.managedLook();
    if (exiting_ || look == shown) return;
    if (look.footer != shown.footer || look.hideDisconnect != shown.hideDisconnect)
        writeDiag("managed footer=\"" + look.footer + "\" alwaysOn=" + (look.hideDisconnect ? "true" : "false"));
    form_.showManaged(look);
    applyManagedLook();
}

void Window::applyManagedLook() {
    const ManagedLook& look = form_.managedLook();
    // Always on: the service refuses a disconnect to everyone, so the window offers none.
    // Its room goes too: the check boxes move up under the connect button.
    if (disconnBtn_) {
        disconnBtn_->setVisible(!look.hideDisconnect);
        disconnBtn_->setFixedHeight(look.hideDisconnect ? 0 : 36);
        if (tk::Widget* column = disconnBtn_->parent()) column->relayout();
    }
    if (miDisconnect_) miDisconnect_->setVisible(!look.hideDisconnect);
    if (footManaged_) {
        footManaged_->setText(look.footer);
        footManaged_->setFixedWidth(managedFootWidth(win_->dpi()));
        if (tk::Widget* line = footManaged_->parent()) line->relayout();
    }
}

int Window::managedFootWidth(int dpi) const {
    if (!footManaged_ || footManaged_->text().empty()) return 0;
    // Its text's own width at this DPI in 96-DPI units, with the gap before the log link; a long
    // name is cut with "…" at a third of the narrowest window rather than push the status text out.
    const tk::UiFont* font = tk::loadFont(kFace, 9, false);
    const std::wstring text = win32::Widen(footManaged_->text());
    SIZE extent{};
    {
        const win32::UniqueDc dc(CreateCompatibleDC(nullptr));
        const win32::SelectGuard keep(dc.get(), font ? font->at(dpi) : nullptr);
        if (!GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent))
            return mainlayout::kManagedFootMaxWidth;
    }
    const int d = dpi > 0 ? dpi : 96;
    return std::min(tk::TextWidth(mainlayout::kManagedFootMaxWidth, tk::TextScale()),
                    (static_cast<int>(extent.cx) * 96 + d - 1) / d + 4 + mainlayout::kLinkToVersionGap);
}

}  // namespace brivel::ui
