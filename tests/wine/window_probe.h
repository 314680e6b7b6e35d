// What a test reads off a window's children: how many system edit controls it holds.
#pragma once

#include <windows.h>

namespace brivel::testing {

// The direct children of main that are the system's edit controls.
inline int EditControlsIn(HWND main) {
    int edits = 0;
    for (HWND h = GetWindow(main, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(h, cls, 16);
        if (lstrcmpiW(cls, L"Edit") == 0) ++edits;
    }
    return edits;
}

}  // namespace brivel::testing
