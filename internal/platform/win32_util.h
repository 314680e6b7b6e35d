// Move-only owners for Win32 handles, UTF-8 <-> UTF-16 at the API boundary, and a scope guard.
// Only *_win32.cpp files and the Windows UI include this.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace brivel::win32 {

template <class Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;
    UniqueResource() = default;
    explicit UniqueResource(Type v) : v_(v) {}
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& o) noexcept : v_(o.release()) {}
    UniqueResource& operator=(UniqueResource&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~UniqueResource() { reset(); }

    Type get() const { return v_; }
    explicit operator bool() const { return Traits::valid(v_); }
    Type release() { return std::exchange(v_, Traits::invalid()); }
    void reset(Type v = Traits::invalid()) {
        if (Traits::valid(v_)) Traits::close(v_);
        v_ = v;
    }
    Type* put() {
        reset();
        return &v_;
    }

private:
    Type v_ = Traits::invalid();
};

struct HandleTraits {  // kernel handles where INVALID_HANDLE_VALUE and NULL both mean none
    using Type = HANDLE;
    static Type invalid() { return nullptr; }
    static bool valid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(Type h) { ::CloseHandle(h); }
};
using UniqueHandle = UniqueResource<HandleTraits>;

struct HKeyTraits {
    using Type = HKEY;
    static Type invalid() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static void close(Type h) { ::RegCloseKey(h); }
};
using UniqueHKey = UniqueResource<HKeyTraits>;

struct LocalTraits {
    using Type = HLOCAL;
    static Type invalid() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static void close(Type h) { ::LocalFree(h); }
};
using UniqueLocal = UniqueResource<LocalTraits>;

struct ModuleTraits {  // libraries loaded for a call (LoadLibraryEx from System32)
    using Type = HMODULE;
    static Type invalid() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static void close(Type h) { ::FreeLibrary(h); }
};
using UniqueModule = UniqueResource<ModuleTraits>;

struct GdiTraits {
    using Type = HGDIOBJ;
    static Type invalid() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static void close(Type h) { ::DeleteObject(h); }
};
using UniqueGdi = UniqueResource<GdiTraits>;

struct DcTraits {  // memory device contexts (CreateCompatibleDC)
    using Type = HDC;
    static Type invalid() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static void close(Type h) { ::DeleteDC(h); }
};
using UniqueDc = UniqueResource<DcTraits>;

// Selects an object into a device context and selects the earlier one back at the end of the
// scope, before the object's own owner deletes it (declare the owner first).
class SelectGuard {
public:
    SelectGuard(HDC dc, HGDIOBJ obj) : dc_(dc), old_(obj ? ::SelectObject(dc, obj) : nullptr) {}
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
    ~SelectGuard() {
        if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// BeginPaint at the start of the scope, EndPaint at its end.
class PaintDc {
public:
    explicit PaintDc(HWND hwnd) : hwnd_(hwnd), dc_(::BeginPaint(hwnd, &ps_)) {}
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
    ~PaintDc() {
        if (dc_) ::EndPaint(hwnd_, &ps_);
    }
    HDC get() const { return dc_; }
    const PAINTSTRUCT& info() const { return ps_; }

private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC dc_;
};

struct ScHandleTraits {  // service control manager and service handles
    using Type = SC_HANDLE;
    static Type invalid() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static void close(Type h) { ::CloseServiceHandle(h); }
};
using UniqueScHandle = UniqueResource<ScHandleTraits>;

// UTF-8 to UTF-16. Invalid UTF-8 becomes U+FFFD. A text with a NUL cannot reach a Win32 string
// parameter intact: ok is set false then.
std::wstring Widen(std::string_view s, bool* ok = nullptr);
std::string Narrow(std::wstring_view s);

}  // namespace brivel::win32
