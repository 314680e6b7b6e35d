// What the client hands the kit at start: its palette as the kit's theme, and app.ico beside the
// executable as the icon of its windows and tray.
#pragma once

#include "common/path_clean.h"
#include "tk/toolkit.h"
#include "ui/client_log.h"
#include "ui/theme.h"

namespace brivel::ui {

inline tk::AppLook ClientLook() {
    return tk::AppLook{ClientTheme(), JoinPath({exeDir(), "app.ico"})};
}

}  // namespace brivel::ui
