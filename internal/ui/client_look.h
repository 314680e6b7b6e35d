// What the client hands the kit at start and at each change of look: its roles as the kit's theme,
// the active palette as the colour table they index, and app.ico beside the executable as the icon
// of its windows and tray.
#pragma once

#include "common/path_clean.h"
#include "tk/toolkit.h"
#include "ui/client_log.h"
#include "ui/theme.h"

namespace brivel::ui {

inline tk::AppLook ClientLook() {
    return tk::AppLook{ClientTheme(), JoinPath({exeDir(), "app.ico"}), ColorTable(ActivePalette())};
}

}  // namespace brivel::ui
