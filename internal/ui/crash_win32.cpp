// Crash records: stack walking with RtlCaptureStackBackTrace, names from dbghelp where it has them.
#include <windows.h>
#include <dbghelp.h>

#include <cstdio>
#include <exception>
#include <mutex>

#include "platform/win32_util.h"
#include "tk/toolkit.h"
#include "ui/client_log.h"
#include "ui/crash.h"

namespace brivel::ui {
namespace {

using SymInitializeFn = BOOL(WINAPI*)(HANDLE, PCSTR, BOOL);
using SymFromAddrFn = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD64, PSYMBOL_INFO);

// dbghelp is loaded on first use from the system directory; without it frames keep their addresses.
struct Symbols {
    SymFromAddrFn fromAddr = nullptr;
    Symbols() {
        wchar_t dir[MAX_PATH];
        const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return;
        HMODULE dbg = LoadLibraryW((std::wstring(dir, n) + L"\\dbghelp.dll").c_str());
        if (!dbg) return;
        auto init = reinterpret_cast<SymInitializeFn>(reinterpret_cast<void*>(GetProcAddress(dbg, "SymInitialize")));
        fromAddr = reinterpret_cast<SymFromAddrFn>(reinterpret_cast<void*>(GetProcAddress(dbg, "SymFromAddr")));
        if (!init || !init(GetCurrentProcess(), nullptr, TRUE)) fromAddr = nullptr;
    }
};

// Builds the line in steps, and a failed lookup leaves out its own part alone. With a module base
// of 0x140000000, the address 0x140001a2b gets the offset +0x1a2b.
std::string describe(void* frame) {
    static std::mutex mu;
    static Symbols symbols;
    const auto addr = reinterpret_cast<uintptr_t>(frame);
    char line[512];
    int len = snprintf(line, sizeof line, "0x%016llx", static_cast<unsigned long long>(addr));
    HMODULE module = nullptr;
    // The flags take the frame as an address inside the module and add no reference, so there is
    // nothing to free.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(frame), &module)) {
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
        std::wstring name(path, n);
        if (const size_t slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name = name.substr(slash + 1);
        len += snprintf(line + len, sizeof line - len, " %s+0x%llx", win32::Narrow(name).c_str(),
                        static_cast<unsigned long long>(addr - reinterpret_cast<uintptr_t>(module)));
    }
    // The dbghelp functions are not thread-safe, so threads that trace at the same time take turns
    // here.
    std::lock_guard<std::mutex> lock(mu);
    if (symbols.fromAddr) {
        // SYMBOL_INFO ends in a name of variable length; the extra bytes hold it. SizeOfStruct
        // must be the size of the bare structure.
        alignas(SYMBOL_INFO) char buf[sizeof(SYMBOL_INFO) + 256];
        auto* sym = reinterpret_cast<SYMBOL_INFO*>(buf);
        sym->SizeOfStruct = sizeof(SYMBOL_INFO);
        sym->MaxNameLen = 255;
        DWORD64 disp = 0;
        if (symbols.fromAddr(GetCurrentProcess(), addr, &disp, sym)) {
            snprintf(line + len, sizeof line - len, " (%s+0x%llx)", sym->Name, static_cast<unsigned long long>(disp));
        }
    }
    return line;
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS* info) {
    char what[96];
    snprintf(what, sizeof what, "exception 0x%08lx at %p", info->ExceptionRecord->ExceptionCode,
             info->ExceptionRecord->ExceptionAddress);
    // The trace from here runs through the system's dispatcher into the faulting frames.
    LogCrash("PANIC", what, CurrentStackTrace(0));
    // Ends the process at once, without destructors or exit handlers, which could not be relied on
    // after a fault.
    TerminateProcess(GetCurrentProcess(), 2);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

std::string CurrentStackTrace(int skip) {
    void* frames[64];
    // One more than skip, so that this function's own frame is left out too. At most 64 frames are
    // taken, and numbering starts at 0 after the skipped ones.
    const USHORT n = RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), 64, frames, nullptr);
    std::string out;
    for (USHORT i = 0; i < n; ++i) {
        out += "    #" + std::to_string(i) + " " + describe(frames[i]) + "\n";
    }
    if (out.empty()) out = "    (no frames)\n";
    return out;
}

// The process-wide hooks are set before body runs, each for a different way to fail: structured
// exceptions, faults reported by the toolkit, and std::terminate, which an exception leaving a
// thread's function also reaches. The catch blocks take what body itself throws; there the stack
// unwinds and 2 is returned, so the caller must pass the result on as the exit code.
int RunGuarded(const std::function<int()>& body) {
    SetUnhandledExceptionFilter(onUnhandled);
    // A handler or posted call that throws is a fault like any other: recorded, and the end.
    tk::SetFaultHandler([](const char* what) {
        LogCrash("PANIC", what);
        TerminateProcess(GetCurrentProcess(), 2);
    });
    std::set_terminate([] {
        LogCrash("PANIC", "std::terminate");
        TerminateProcess(GetCurrentProcess(), 2);
    });
    try {
        return body();
    } catch (const std::exception& e) {
        LogCrash("PANIC", e.what());
    } catch (...) {
        LogCrash("PANIC", "unknown exception");
    }
    return 2;
}

}  // namespace brivel::ui
