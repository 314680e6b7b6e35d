// Process figures from the Tool Help snapshot and the process object.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include "robust/process_stats.h"

namespace brivel::testing {

std::optional<ProcessStats> SampleProcess(uint32_t pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return std::nullopt;
    ProcessStats s;
    DWORD handles = 0;
    // A failed query here or for memory leaves that figure at 0; only a failed open or snapshot
    // yields no sample.
    if (GetProcessHandleCount(process, &handles)) s.handles = handles;
    PROCESS_MEMORY_COUNTERS mem{};
    if (GetProcessMemoryInfo(process, &mem, sizeof mem)) s.residentBytes = static_cast<int64_t>(mem.WorkingSetSize);
    CloseHandle(process);

    // The thread snapshot covers the whole system whatever pid is passed, hence the owner check
    // below.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return std::nullopt;
    THREADENTRY32 te{};
    // Thread32First fails unless dwSize is set beforehand, which would leave the thread count at
    // 0.
    te.dwSize = sizeof te;
    for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID == pid) ++s.threads;
    }
    CloseHandle(snap);
    return s;
}

}  // namespace brivel::testing
