// The field box: a painted frame (a card) around the system's line edit.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "tk/widgets.h"

namespace brivel::tk {

// The edit inside a field box, reporting its focus changes.
class FocusEdit : public tk::LineEdit {
public:
    static Result<FocusEdit*> New(tk::Widget* parent);
    std::function<void(bool)> onFocus;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    FocusEdit() = default;
};

// The room a field's "(组织策略)" note takes at its right end (96-DPI units).
inline constexpr int kFieldNoteWidth = 62;

// A field: its frame (a painted card) and the system's edit inside it. The frame can be made
// first and the edit later (addFieldEdit), so that a window can paint before the system's
// controls library is loaded; until then the field reads as empty.
struct FieldBox {
    Card* card = nullptr;
    FocusEdit* edit = nullptr;
    std::string Text() const;
};
Result<FieldBox> newFieldBox(tk::Widget* parent, bool password);
Result<FieldBox> newFieldFrame(tk::Widget* parent);
// Makes the edit inside a frame from newFieldFrame, in the given font.
Result<void> addFieldEdit(FieldBox& box, bool password, HFONT font);
// A field whose value the organisation's policy sets: read-only (its text can still be selected and
// copied), drawn as the kit draws what is off, with the note at its right end; or back to normal.
void SetFieldManaged(FieldBox& box, bool managed, const std::string& note);

}  // namespace brivel::tk
