// Process figures from the Tool Help snapshot, the process object and the system's handle list.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <vector>

#include "robust/process_stats.h"

namespace brivel::testing {
namespace {

// One entry of SystemExtendedHandleInformation (64), as ntdll lays it out.
struct HandleEntry {
    PVOID object;
    ULONG_PTR pid;
    ULONG_PTR handle;
    ULONG access;
    USHORT backTrace;
    USHORT type;
    ULONG attributes;
    ULONG reserved;
};
struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

// The process's handles as the system lists them all. GetProcessHandleCount answers 0 for every
// process under Wine (so a leak would never show); the list is what Wine does keep.
int64_t countInSystemList(DWORD pid) {
    using Query = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    constexpr ULONG kExtendedHandles = 64;
    constexpr LONG kTooSmall = static_cast<LONG>(0xC0000004);
    std::vector<char> buf(1 << 20);
    LONG st;
    ULONG need = 0;
    while ((st = query(kExtendedHandles, buf.data(), static_cast<ULONG>(buf.size()), &need)) == kTooSmall)
        buf.resize(buf.size() * 2);
    if (st != 0) return 0;
    const auto* list = reinterpret_cast<const HandleList*>(buf.data());
    int64_t n = 0;
    for (ULONG_PTR i = 0; i < list->count; ++i)
        if (list->entries[i].pid == pid) ++n;
    return n;
}

}  // namespace

std::optional<ProcessStats> SampleProcess(uint32_t pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return std::nullopt;
    ProcessStats s;
    DWORD handles = 0;
    if (GetProcessHandleCount(process, &handles)) s.handles = handles;
    if (s.handles == 0) s.handles = countInSystemList(pid);
    PROCESS_MEMORY_COUNTERS mem{};
    if (GetProcessMemoryInfo(process, &mem, sizeof mem)) s.residentBytes = static_cast<int64_t>(mem.WorkingSetSize);
    CloseHandle(process);

    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return std::nullopt;
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID == pid) ++s.threads;
    }
    CloseHandle(snap);
    return s;
}

}  // namespace brivel::testing
