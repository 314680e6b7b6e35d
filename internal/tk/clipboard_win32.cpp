// Text onto the clipboard as CF_UNICODETEXT.
#include "tk/clipboard.h"

#include <algorithm>

#include "platform/win32_util.h"

namespace brivel::tk {

bool PutOnClipboard(HWND owner, const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    win32::UniqueHGlobal mem(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!mem) return false;
    void* p = GlobalLock(mem.get());
    if (!p) return false;
    std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(p));
    GlobalUnlock(mem.get());
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    const bool ok = SetClipboardData(CF_UNICODETEXT, mem.get()) != nullptr;
    if (ok) mem.release();  // the clipboard owns it only once it took it
    else mem.reset();
    CloseClipboard();
    return ok;
}

bool PutOnClipboard(HWND owner, const std::string& utf8) {
    return PutOnClipboard(owner, win32::Widen(utf8));
}

}  // namespace brivel::tk
