// Which texts of the settings form newly arrived settings replace, and which the user typed keep.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "ipc/records.h"
#include "ui/managed_look.h"

namespace brivel::ui {

// The form's text fields, in the order they sit on the form.
enum FormField : int { kFormServer = 0, kFormNetwork, kFormSecret, kFormVip, kFormFieldCount };

using FormTexts = std::array<std::string, kFormFieldCount>;
using FormTextChanges = std::array<std::optional<std::string>, kFormFieldCount>;

// Settings come again and again (every start, every change the service reports): a field that
// holds something other than what the window last put there was typed into, and keeps it, unless
// the policy sets that field. Remembers what the window put, field by field.
class FormTextKeeper {
public:
    // The texts to put into the fields that show `shown` now, for settings cfg; nothing for a
    // field that keeps its text (cfg has none for it: no controller stored, or it was typed into
    // and the policy leaves it to the user). What it returns counts as put from then on.
    [[nodiscard]] FormTextChanges arrive(const ipc::Config& cfg, const ManagedLook& look, const FormTexts& shown);

private:
    FormTexts put_;
};

}  // namespace brivel::ui
