// What the toolkit's own files share; not for the widgets built on it.
#pragma once

#include <windows.h>

namespace brivel::ui::tk::detail {

// The window classes the toolkit registers.
inline constexpr const wchar_t* kCompositeClass = L"BrivelComposite";
inline constexpr const wchar_t* kCustomClass = L"BrivelCustom";
inline constexpr const wchar_t* kMainClass = L"BrivelMain";

// 96-DPI units to pixels; kNoMax stays kNoMax.
int Scale(int v, int dpi);

}  // namespace brivel::ui::tk::detail
