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

struct HFileTraits {  // CreateFile, snapshots: INVALID_HANDLE_VALUE is what they return for none
    using Type = HANDLE;
    static Type invalid() { return INVALID_HANDLE_VALUE; }
    static bool valid(Type h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(Type h) { ::CloseHandle(h); }
};
using UniqueHFile = UniqueResource<HFileTraits>;

struct FindTraits {  // FindFirstFile searches
    using Type = HANDLE;
    static Type invalid() { return INVALID_HANDLE_VALUE; }
    static bool valid(Type h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(Type h) { ::FindClose(h); }
};
using UniqueFind = UniqueResource<FindTraits>;

struct HMenuTraits {  // menus no window owns (popups): a window's own menu goes with the window
    using Type = HMENU;
    static Type invalid() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static void close(Type h) { ::DestroyMenu(h); }
};
using UniqueHMenu = UniqueResource<HMenuTraits>;

struct SidTraits {  // SIDs from AllocateAndInitializeSid
    using Type = PSID;
    static Type invalid() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static void close(Type h) { ::FreeSid(h); }
};
using UniqueSid = UniqueResource<SidTraits>;

struct HGlobalTraits {  // GlobalAlloc memory until someone (the clipboard) takes it: release() then
    using Type = HGLOBAL;
    static Type invalid() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static void close(Type h) { ::GlobalFree(h); }
};
using UniqueHGlobal = UniqueResource<HGlobalTraits>;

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

// A window's device context, given back with ReleaseDC at the end of the scope: the client area's
// (GetDC; a null window is the screen) or, through Whole, the whole window's with its frame.
class WindowDc {
public:
    explicit WindowDc(HWND hwnd) noexcept : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
    static WindowDc Whole(HWND hwnd) noexcept { return WindowDc(hwnd, ::GetWindowDC(hwnd)); }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    WindowDc(WindowDc&& o) noexcept : hwnd_(o.hwnd_), dc_(std::exchange(o.dc_, nullptr)) {}
    WindowDc& operator=(WindowDc&& o) noexcept {
        if (this != &o) {
            reset();
            hwnd_ = o.hwnd_;
            dc_ = std::exchange(o.dc_, nullptr);
        }
        return *this;
    }
    ~WindowDc() { reset(); }

    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }
    void reset() noexcept {
        if (HDC dc = std::exchange(dc_, nullptr)) ::ReleaseDC(hwnd_, dc);
    }

private:
    WindowDc(HWND hwnd, HDC dc) noexcept : hwnd_(hwnd), dc_(dc) {}
    HWND hwnd_;
    HDC dc_;
};

// One reference to a COM object, released at the end of the scope. A raw pointer comes in only by
// name: Attach takes over the reference the caller holds (an object just made, an out-parameter's),
// Copy adds one of its own. Copies add a reference, moves hand it on; & and put() release what is
// held and give the out-parameter to fill.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    [[nodiscard]] static ComPtr Attach(T* p) noexcept {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    [[nodiscard]] static ComPtr Copy(T* p) noexcept {
        if (p) p->AddRef();
        return Attach(p);
    }
    ComPtr(const ComPtr& o) noexcept : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(const ComPtr& o) noexcept {
        ComPtr(o).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        ComPtr(std::move(o)).swap(*this);
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Null first, then Release: a Release that reaches back here finds nothing held.
    void reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // The reference goes to the caller (an out-parameter of our own).
    [[nodiscard]] T* release() noexcept { return std::exchange(p_, nullptr); }
    T** put() noexcept {
        reset();
        return &p_;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }
    T** operator&() noexcept { return put(); }
    void swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

private:
    T* p_ = nullptr;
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
