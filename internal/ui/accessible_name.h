// A name for a control whose visible name is painted by another window (a field's caption): the
// control answers WM_GETOBJECT with the system's standard object for it, renamed. Screen readers
// (through MSAA, and UI Automation's bridge, which prefers an object the window serves itself)
// then read "主控地址" on entering the edit, as the system's proxies do for an edit after a
// static label window.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace brivel::ui {

// The answer to WM_GETOBJECT (wp, lp) for hwnd's client object named `name`; none for any other
// object asked for, or when the system's object cannot be made (the caller then lets the
// control answer as it would).
std::optional<LRESULT> AnswerAccessibleName(HWND hwnd, WPARAM wp, LPARAM lp, const std::wstring& name);

}  // namespace brivel::ui
