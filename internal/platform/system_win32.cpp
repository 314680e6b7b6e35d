// Process-wide OS services on Windows.
// rand_s is declared only with this set, before any header brings in <stdlib.h>.
#define _CRT_RAND_S
#include "platform/system.h"

#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/strings.h"
#include "platform/access_win32.h"
#include "platform/win32_util.h"

namespace brivel::win32 {

// Keeps the program's strings in UTF-8 and converts to UTF-16 only around the Windows calls. The
// functions below widen their arguments, call the system, narrow the results and turn failures
// into an Error built from the thread's last error code. Most text calls are made twice or in a
// loop, first to learn the size and then to fill the buffer. A NUL inside the text is converted
// like any other character and is only reported through `ok`.
std::wstring Widen(std::string_view s, bool* ok) {
    if (ok) *ok = s.find('\0') == std::string_view::npos;
    if (s.empty()) return {};
    // The length is passed explicitly, so the count covers no terminator and matches the string's
    // size exactly.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view s) {
    // The conversion call rejects a length of 0, so empty text is answered here.
    if (s.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace brivel::win32

namespace brivel::platform {

using win32::Narrow;
using win32::UniqueHandle;
using win32::Widen;

std::string GetEnv(const std::string& name) {
    const std::wstring wname = Widen(name);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring buf(n, L'\0');
    // The two calls count differently: for the value "abc" the first returns 4, with the
    // terminator, and this one 3, without it. The resize drops the extra character.
    n = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
    buf.resize(n);
    return Narrow(buf);
}

bool TestingMachine() {
    // Read once: an administrator sets it when preparing a test machine, not while programs run.
    static const bool testing = [] {
        win32::UniqueHKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Brivel", 0, access::kTestingSwitchRead, key.put()) !=
            ERROR_SUCCESS)
            return false;
        DWORD value = 0, size = sizeof value;
        return RegGetValueW(key.get(), nullptr, L"Testing", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
                   ERROR_SUCCESS &&
               value == 1;
    }();
    return testing;
}

Result<std::string> ExecutablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return Fail(LastOsError());
        // A path that does not fit is cut and the buffer size returned, so only a smaller n proves
        // the path complete.
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        // Doubling from 260 goes 520, 1040 and so on up to 33280, the first size past this limit;
        // a path cut even there is an error.
        if (buf.size() >= 32768) return Fail(OsError(ERROR_INSUFFICIENT_BUFFER));
        buf.resize(buf.size() * 2);
    }
    // A \\?\ prefix would confuse path comparisons; the cleaned form never needs it.
    std::string path = Narrow(buf);
    if (StartsWith(path, "\\\\?\\")) path = path.substr(4);
    return path;
}

namespace {
// The ids of the folders asked for, as knownfolders.h gives them. Referring to the system's
// definitions instead links the whole of libuuid (40 KB of GUIDs) into the programs.
constexpr KNOWNFOLDERID kProgramDataId = {0x62ab5d82, 0xfdc1, 0x4dc3, {0xa9, 0xdd, 0x07, 0x0d, 0x1d, 0x49, 0x5d, 0x97}};
constexpr KNOWNFOLDERID kProgramFilesId = {
    0x905e63b6, 0xc1bf, 0x494e, {0xb2, 0x9c, 0x65, 0xb7, 0x32, 0xd3, 0xd2, 0x1a}};
constexpr KNOWNFOLDERID kLocalAppDataId = {
    0xf1b32785, 0x6fba, 0x4fcf, {0x9d, 0x55, 0x7b, 0x8e, 0x7f, 0x15, 0x70, 0x91}};
constexpr KNOWNFOLDERID kDesktopId = {0xb4bfcc3a, 0xdb2c, 0x424c, {0xb0, 0x29, 0x7f, 0xe9, 0x9a, 0x87, 0xc6, 0x41}};
}  // namespace

namespace {

// A system library loaded for a while and freed at the end of the scope.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* name)
        : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
    ~SystemLibrary() {
        if (module_) FreeLibrary(module_);
    }
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    template <class Fn>
    Fn function(const char* name) const {
        return module_ ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
    }

private:
    HMODULE module_;
};

}  // namespace

std::string KnownFolderPath(KnownFolder folder) {
    const KNOWNFOLDERID* id = &kProgramDataId;
    switch (folder) {
        case KnownFolder::ProgramData: id = &kProgramDataId; break;
        case KnownFolder::ProgramFiles: id = &kProgramFilesId; break;
        case KnownFolder::LocalAppData: id = &kLocalAppDataId; break;
        case KnownFolder::Desktop: id = &kDesktopId; break;
    }
    // The shell and COM libraries serve this one question and are let go again: kept loaded, with
    // what they load in turn, they were most of an idle service's memory. Both come from the
    // system directory only.
    const SystemLibrary shell(L"shell32.dll"), com(L"ole32.dll");
    using GetPathFn = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
    using FreeFn = void(WINAPI*)(LPVOID);
    const auto getPath = shell.function<GetPathFn>("SHGetKnownFolderPath");
    const auto freeMemory = com.function<FreeFn>("CoTaskMemFree");
    if (!getPath || !freeMemory) return {};
    wchar_t* path = nullptr;
    const HRESULT hr = getPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &path);
    std::string out = SUCCEEDED(hr) && path ? Narrow(path) : std::string();
    freeMemory(path);
    return out;
}

std::string OsErrorText(uint32_t code) {
    auto format = [code](DWORD lang) -> std::wstring {
        wchar_t* buf = nullptr;
        const DWORD n =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, lang, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
        const win32::UniqueLocal hold(buf);
        if (n == 0 || !buf) return {};
        return std::wstring(buf, n);
    };
    std::wstring text = format(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (text.empty()) text = format(0);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    if (text.empty()) return "Windows error " + std::to_string(code);
    return Narrow(text);
}

Error OsError(uint32_t code) {
    return Error(OsErrorText(code), code);
}

// Call this directly after the failing function, because another system call in between may
// replace the thread's error code.
Error LastOsError() {
    return OsError(GetLastError());
}

void EndProcess(uint32_t code) {
    std::fflush(nullptr);
    ExitProcess(code);
}

Result<void> RandomBytes(uint8_t* buf, size_t n) {
    // The C runtime's rand_s asks the system's generator (the one BCryptGenRandom draws from)
    // without bringing bcrypt.dll in: under Wine that library keeps its TLS stack (gnutls and the
    // libraries under it, some 2.5 MiB) mapped for the life of the process, for a few bytes.
    while (n > 0) {
        unsigned int word = 0;
        if (const errno_t e = rand_s(&word); e != 0) {
            char text[48];
            snprintf(text, sizeof text, "rand_s failed with error %d", static_cast<int>(e));
            return Fail(text);
        }
        const size_t take = n < sizeof word ? n : sizeof word;
        memcpy(buf, &word, take);
        buf += take;
        n -= take;
    }
    return {};
}

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one in Windows does not.
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

namespace {

// What the process list says of one process; nothing when it is not in it.
std::optional<PROCESSENTRY32W> processEntry(HANDLE snap, DWORD pid) {
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe)) {
        if (pe.th32ProcessID == pid) return pe;
    }
    return std::nullopt;
}

}  // namespace

Result<uint32_t> ParentProcessId() {
    UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return Fail(LastOsError());
    auto self = processEntry(snap.get(), GetCurrentProcessId());
    if (!self) return Fail("own process not found in the process list");
    return static_cast<uint32_t>(self->th32ParentProcessID);
}

Result<bool> IsServiceProcess() {
    UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return Fail(LastOsError());
    auto self = processEntry(snap.get(), GetCurrentProcessId());
    if (!self) return Fail("own process not found in the process list");
    const DWORD parent = self->th32ParentProcessID;
    auto entry = processEntry(snap.get(), parent);
    if (!entry) return false;  // the parent has already ended
    if (!EqualFoldAscii(Narrow(entry->szExeFile), "services.exe")) return false;
    DWORD session = 0;
    if (!ProcessIdToSessionId(parent, &session)) return Fail(LastOsError());
    // Wine runs services in session 1; the name is what tells there.
    return session == 0 || RunningUnderWine();
}

LocalTime NowLocal() {
    LocalTime lt;
    const std::time_t now = std::time(nullptr);
    localtime_s(&lt.tm, &now);
    // _mkgmtime may rewrite the structure it is given, so it works on a copy.
    std::tm copy = lt.tm;
    const std::time_t asUtc = _mkgmtime(&copy);
    // Reading the local clock time as if it were UTC leaves the zone offset as the difference: at
    // 12:00 UTC in a zone one hour east, 13:00 minus 12:00 gives 3600.
    lt.offsetSeconds = static_cast<long>(asUtc - now);
    return lt;
}

}  // namespace brivel::platform
