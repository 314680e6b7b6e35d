// Tooltips for a window's controls: one system tooltip window that owns a text per control.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "common/error.h"

namespace brivel::tk {

class ToolTips {
public:
    // A tooltip window owned by owner (destroyed with this object, or with the owner before it).
    static Result<std::unique_ptr<ToolTips>> New(HWND owner);
    ToolTips(const ToolTips&) = delete;
    ToolTips& operator=(const ToolTips&) = delete;
    ~ToolTips();

    // The text shown while the pointer rests on control; an empty text takes the tip away.
    void set(HWND control, const std::string& text);
    // The text set for control (tests).
    std::string textOf(HWND control) const;
    HWND hwnd() const { return tip_; }
    // The tips' font at the kit's text size (the kit's font at dpi), or the control's own at 100 %;
    // New does it for the owner's DPI, a change of text size or DPI asks again.
    void fitTextScale(int dpi);

private:
    ToolTips() = default;
    HWND owner_ = nullptr;
    HWND tip_ = nullptr;
    HFONT own_ = nullptr;  // the control's font as it was made
};

}  // namespace brivel::tk
