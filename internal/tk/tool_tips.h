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

private:
    ToolTips() = default;
    HWND owner_ = nullptr;
    HWND tip_ = nullptr;
};

}  // namespace brivel::tk
