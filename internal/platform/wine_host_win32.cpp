// Unix facts of a file under Wine, read from the Linux kernel directly: a Windows program has no
// other way to them (see wine_host_win32.h).
#include "platform/wine_host_win32.h"

#include <windows.h>

#include <cstring>

namespace brivel::platform::wine {
namespace {

// Wine's own exports: the Unix path of a DOS path (allocated on the process heap), and the host.
using UnixFileNameFn = char*(CDECL*)(LPCWSTR);
using HostVersionFn = void(CDECL*)(const char** sysname, const char** release);

bool onLinuxHost() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto host =
        ntdll ? reinterpret_cast<HostVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_host_version")))
              : nullptr;
    if (!host) return false;
    const char* sysname = nullptr;
    const char* release = nullptr;
    host(&sysname, &release);
    return sysname && std::strcmp(sysname, "Linux") == 0;
}

#if defined(__x86_64__)
// Wine runs a program's code in the Unix process itself, so a system call goes straight to Linux
// (x86-64 numbers and struct stat layout).
constexpr long kSysStat = 4;
constexpr long kSysLstat = 6;
constexpr long kSysGeteuid = 107;
constexpr size_t kStatSize = 144, kModeAt = 24, kUidAt = 28;

long linuxCall(long nr, const void* a = nullptr, void* b = nullptr) {
    long ret = 0;
    asm volatile("syscall" : "=a"(ret) : "a"(nr), "D"(a), "S"(b) : "rcx", "r11", "memory");
    return ret;
}
#endif

}  // namespace

std::optional<UnixFacts> unixFactsOf(const std::wstring& dosPath, bool followLast) {
#if defined(__x86_64__)
    static const bool onLinux = onLinuxHost();
    if (!onLinux) return std::nullopt;
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    auto unixName = kernel32 ? reinterpret_cast<UnixFileNameFn>(
                                   reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")))
                             : nullptr;
    if (!unixName) return std::nullopt;
    char* name = unixName(dosPath.c_str());
    if (!name) return std::nullopt;
    std::string path(name);
    HeapFree(GetProcessHeap(), 0, name);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    alignas(8) unsigned char st[kStatSize] = {};
    if (linuxCall(followLast ? kSysStat : kSysLstat, path.c_str(), st) != 0) return std::nullopt;
    uint32_t mode = 0;
    UnixFacts facts;
    std::memcpy(&mode, st + kModeAt, sizeof mode);
    std::memcpy(&facts.owner, st + kUidAt, sizeof facts.owner);
    constexpr uint32_t kTypeMask = 0170000, kLink = 0120000, kDir = 0040000, kSticky = 01000;
    facts.isLink = (mode & kTypeMask) == kLink;
    facts.isDir = (mode & kTypeMask) == kDir;
    facts.sticky = (mode & kSticky) != 0;
    facts.ownerTrusted = facts.owner == 0 || facts.owner == static_cast<uint32_t>(linuxCall(kSysGeteuid));
    return facts;
#else
    (void)dosPath;
    (void)followLast;
    return std::nullopt;
#endif
}

}  // namespace brivel::platform::wine
