// Text onto the clipboard, as CF_UNICODETEXT (what every program pastes).
#pragma once

#include <windows.h>

#include <string>

namespace brivel::tk {

// False when the clipboard could not be opened (another program holds it) or refused the data.
[[nodiscard]] bool PutOnClipboard(HWND owner, const std::wstring& text);
[[nodiscard]] bool PutOnClipboard(HWND owner, const std::string& utf8);

}  // namespace brivel::tk
