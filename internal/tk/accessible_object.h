// What a control tells a screen reader beyond what the system knows of its window: a custom-drawn
// button is a button, a check box checked, a field named after the caption painted beside it.
// The control answers WM_GETOBJECT with the system's standard object for its window, with these
// answers in front. Screen readers get them through MSAA, and through UI Automation's bridge,
// which prefers an object the window serves itself.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace brivel::tk {

// Each member left empty keeps the system's answer.
struct AccessibleFacts {
    std::wstring name;
    std::optional<std::wstring> value;
    long role = 0;         // ROLE_SYSTEM_*
    long addState = 0;     // STATE_SYSTEM_* on top of the system's
    long removeState = 0;  // and taken from them
    // The control's default action ("按下"), and what does it; called on the window's thread,
    // inside the reader's call, so it should only post the action, and say whether it could
    // (the reader is told the press failed otherwise). It must not throw.
    std::wstring defaultAction;
    bool (*doDefault)(HWND hwnd) = nullptr;
};

// Asks the control afresh for every question (it changes, and may be gone while a reader still
// holds the object): none once its window is no longer the control's. One that throws counts as
// none.
using AccessibleFactsFn = std::optional<AccessibleFacts> (*)(HWND hwnd);

// A windowless control (a card's painted title): the window serves it to
// a screen reader as an MSAA child of its own object, by a child id, after its child windows.
struct AccessibleItem {
    long id = 0;  // the child id: above zero, the same for as long as the part lives
    std::wstring name;
    long role = 0;   // ROLE_SYSTEM_*
    long state = 0;  // STATE_SYSTEM_*
    RECT place{};    // in the window's client area
};

// The window's items as they are now, in reading order. One that throws counts as none.
using AccessibleItemsFn = std::vector<AccessibleItem> (*)(HWND hwnd);

// The answer to WM_GETOBJECT (wp, lp) for hwnd's client object, with what facts say of the window
// and the items it serves; none for any other object asked for, when neither is given, or when
// the system's object cannot be made (the caller then lets the window answer as it would).
std::optional<LRESULT> AnswerAccessible(HWND hwnd, WPARAM wp, LPARAM lp, AccessibleFactsFn facts,
                                        AccessibleItemsFn items = nullptr);

}  // namespace brivel::tk
