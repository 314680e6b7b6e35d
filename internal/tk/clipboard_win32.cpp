// Text onto the clipboard as CF_UNICODETEXT.
#include "tk/clipboard.h"

#include <algorithm>

#include "platform/win32_util.h"

namespace brivel::tk {

bool PutOnClipboard(HWND owner, const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!mem) return false;
    void* p = GlobalLock(mem);
    if (!p) {
        GlobalFree(mem);
        return false;
    }
    std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(p));
    GlobalUnlock(mem);
    if (!OpenClipboard(owner)) {
        GlobalFree(mem);
        return false;
    }
    EmptyClipboard();
    const bool ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    if (!ok) GlobalFree(mem);  // the clipboard owns it only once it took it
    CloseClipboard();
    return ok;
}

bool PutOnClipboard(HWND owner, const std::string& utf8) {
    return PutOnClipboard(owner, win32::Widen(utf8));
}

}  // namespace brivel::tk
