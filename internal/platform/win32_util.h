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

struct GdiTraits {
    using Type = HGDIOBJ;
    static Type invalid() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static void close(Type h) { ::DeleteObject(h); }
};
using UniqueGdi = UniqueResource<GdiTraits>;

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
