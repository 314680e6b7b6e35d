// The main window's settings form: the connection fields, the protocol box, the fields' edits made
// after the first paint, and the settings that wait for them.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "common/error.h"
#include "ipc/records.h"
#include "tk/controls.h"
#include "tk/field_box.h"
#include "tk/select_box.h"
#include "tk/tool_tips.h"
#include "tk/toolkit.h"
#include "tk/widgets.h"
#include "ui/form_texts.h"
#include "ui/managed_look.h"

namespace brivel::ui {

class SettingsForm final {
public:
    struct Hooks {
        // The user picked a protocol in the box (told before `edited`).
        std::function<void(int index)> protocolPicked;
        // What the form says changed: a field typed into, a protocol picked, settings shown.
        std::function<void(const ipc::Config& form)> edited;
        // The fields' edits could not be made; the form is left without them.
        std::function<void(const Error& error)> editsFailed;
    };

    explicit SettingsForm(Hooks hooks);
    SettingsForm(const SettingsForm&) = delete;
    SettingsForm& operator=(const SettingsForm&) = delete;
    ~SettingsForm();

    // The field column (the four field rows and the protocol row) in parent; owner is the window
    // whose DPI the edits' font follows and to which the fields' tooltips belong.
    [[nodiscard]] Result<void> build(tk::MainWindow* owner, tk::Widget* parent);
    // The fields' edits, made once: at the window's first idle moment, or earlier when something
    // reads the form. A failure goes to editsFailed.
    void ensureEdits();
    // What the form says, as settings; a read before the edits exist makes them first, so it sees
    // the fields as they will show.
    [[nodiscard]] ipc::Config config();
    // Stored settings: the protocol at once, the texts once the edits exist.
    void show(const ipc::Config& cfg);
    void showProtocol(int index);
    // What the policy sets, on the fields (once their edits exist) and the protocol box.
    void showManaged(const ManagedLook& look);
    const ManagedLook& managedLook() const { return managedLook_; }
    // The edits' font, for the DPI the window moved to (painted text follows by itself).
    void setEditFont(HFONT font);
    // The column's size, which the window's layout pins.
    void setColumnSize(tk::Size size);
    // The tooltips of the fields, once there are any.
    tk::ToolTips* toolTips() const { return tips_.get(); }

private:
    [[nodiscard]] Result<tk::FieldBox> addFieldRow(tk::Widget* parent, const char* caption,
                                                   const std::function<Result<tk::Widget*>(tk::Widget*)>& extra = {});
    [[nodiscard]] Result<void> makeEdits();
    void showTexts(const ipc::Config& cfg);
    void applyManaged();
    // The form as it reads now, without making the edits.
    ipc::Config read() const;
    void changed();

    Hooks hooks_;
    tk::MainWindow* owner_ = nullptr;
    tk::Composite* column_ = nullptr;
    tk::FieldBox server_, network_, secret_, vip_;
    tk::SelectBox* proto_ = nullptr;
    tk::CheckBox* showSecret_ = nullptr;
    std::unique_ptr<tk::ToolTips> tips_;
    ManagedLook managedLook_;             // what the policy set when the settings last came
    std::optional<ipc::Config> waiting_;  // stored settings that came before the edits
    FormTextKeeper keeper_;
    bool puttingTexts_ = false;  // the form itself is changing the fields: no change to tell
};

}  // namespace brivel::ui
