// Which texts of the settings form newly arrived settings replace, and which the user typed keep.
#include "ui/form_texts.h"

#include "ui/display.h"

namespace brivel::ui {

FormTextChanges FormTextKeeper::arrive(const ipc::Config& cfg, const ManagedLook& look, const FormTexts& shown) {
    const std::optional<std::string> server = ServerFieldText(cfg);
    const std::array<const std::string*, kFormFieldCount> texts = {server ? &*server : nullptr, &cfg.Network,
                                                                   &cfg.Secret, &cfg.VIP};
    const std::array<bool, kFormFieldCount> managed = {look.server.locked, look.network.locked, look.secret.locked,
                                                       look.vip.locked};
    FormTextChanges changes;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i]) continue;
        if (!managed[i] && shown[i] != put_[i]) continue;
        changes[i] = *texts[i];
        put_[i] = *texts[i];
    }
    return changes;
}

}  // namespace brivel::ui
