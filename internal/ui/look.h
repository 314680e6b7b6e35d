// The look the client's windows take (the user's choice, Windows' app mode, high contrast), applied
// at start and again whenever Windows says one of them changed.
#pragma once

#include <windows.h>

#include "ui/appearance.h"
#include "ui/palette.h"

namespace brivel::ui {

// The look the choice and Windows' settings give now.
[[nodiscard]] Look CurrentLook();
// The palette of a look (high contrast: the system's colours now).
[[nodiscard]] Palette PaletteFor(Look look);
// Makes the current look the active one: the palette, the kit's colour table, every window of
// the thread repainted and its title bar dark or light. Returns the look applied.
Look ApplyLook();
// Whether a window message says the look may have changed (a setting, the system colours, the
// visual style).
[[nodiscard]] bool MayChangeLook(UINT msg, WPARAM wp, LPARAM lp);

}  // namespace brivel::ui
