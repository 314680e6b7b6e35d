// The main window under an organisation's policy: the fields it sets read-only with the policy
// named, no disconnect while it keeps the machine connected, and who manages it in the status line.
#include <algorithm>

#include "platform/win32_util.h"
#include "ui/client_log.h"
#include "ui/geometry.h"
#include "ui/window.h"

namespace brivel::ui {
namespace {

// The names a screen reader says for the fields (their captions without the colon), with the note
// when the policy sets them: a reader hears why the field takes no typing.
std::string readerName(const char* name, const ManagedLook::Field& f) {
    return f.locked ? std::string(name) + " " + kManagedNote : std::string(name);
}

}  // namespace

void Window::showManaged(const ManagedLook& look) {
    if (exiting_ || look == managedLook_) return;
    if (look.footer != managedLook_.footer || look.hideDisconnect != managedLook_.hideDisconnect)
        writeDiag("managed footer=\"" + look.footer + "\" alwaysOn=" + (look.hideDisconnect ? "true" : "false"));
    managedLook_ = look;
    applyManagedLook();
}

void Window::applyManagedLook() {
    const ManagedLook& look = managedLook_;
    if (!tips_ && win_) {
        if (auto t = tk::ToolTips::New(win_->hwnd())) {
            tips_ = std::move(*t);
        } else {
            writeDiag("tooltips: " + t.error().message);  // the notes and the reader's names still say it
        }
    }
    auto tip = [this](HWND control, const std::string& text) {
        if (tips_) tips_->set(control, text);
    };
    // The fields' edits come after the first paint: their part waits for makeFieldEdits.
    if (vip_.edit) {
        const struct {
            tk::FieldBox* box;
            const ManagedLook::Field& field;
            const char* name;
        } fields[] = {{&server_, look.server, "主控地址"},
                      {&network_, look.network, "网络名称"},
                      {&secret_, look.secret, "网络密钥"},
                      {&vip_, look.vip, "本机虚拟IP"}};
        for (const auto& f : fields) {
            tk::SetFieldManaged(*f.box, f.field.locked, kManagedNote);
            f.box->edit->setAccessibleName(readerName(f.name, f.field));
            tip(f.box->edit->hwnd(), f.field.tip);
        }
        // The secret's "显示密钥" shows only the mask the service sends; it stays as it is.
    }
    if (proto_) {
        proto_->setEnabled(!look.proto.locked);
        proto_->setNote(look.proto.locked ? kManagedNote : "");
        proto_->setAccessibleName(readerName("隧道协议", look.proto));
        tip(proto_->hwnd(), look.proto.tip);
    }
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
    return std::min(mainlayout::kManagedFootMaxWidth,
                    (static_cast<int>(extent.cx) * 96 + d - 1) / d + 4 + mainlayout::kLinkToVersionGap);
}

}  // namespace brivel::ui
