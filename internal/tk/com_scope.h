// COM on the calling thread for the length of a shell call: ShellExecuteEx may hand its work to
// shell extensions through COM, and asks its callers to enter COM first.
#pragma once

#include <objbase.h>

namespace brivel::tk {

// Enters a single-threaded apartment and leaves it again at the end of the scope; a thread
// already in COM keeps its mode (and its count is balanced).
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

}  // namespace brivel::tk
