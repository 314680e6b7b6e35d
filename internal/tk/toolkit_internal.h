// What the toolkit's own files share; not for the widgets built on it.
#pragma once

#include <windows.h>

#include <string>

namespace brivel::tk::detail {

// The window classes the toolkit registers.
inline constexpr const wchar_t* kCompositeClass = L"BrivelComposite";
inline constexpr const wchar_t* kCustomClass = L"BrivelCustom";
inline constexpr const wchar_t* kMainClass = L"BrivelMain";

// The icon file App::init was given (empty: none).
const std::string& AppIconFile();

}  // namespace brivel::tk::detail
