// Process-wide OS services natively (Linux), so the service logic runs under the sanitizers.
#include "platform/system.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brivel::platform {

// Answers questions about the process from the C library, /proc and the kernel, turning errno into
// an Error where a call can fail. Folder lookups go through environment variables, and an unset
// variable reads the same as an empty one. The service and Wine questions are plainly false here.
std::string GetEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

Result<uint32_t> ParentProcessId() {
    return static_cast<uint32_t>(::getppid());
}

bool TestingMachine() {
    return true;  // natively only the tests run the programs
}

Result<std::string> ExecutablePath() {
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n < 0) return Fail(LastOsError());
    // readlink adds no terminating NUL, so the length has to come from its result.
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string KnownFolderPath(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::ProgramData: return GetEnv("ProgramData");
        case KnownFolder::ProgramFiles: return GetEnv("ProgramFiles");
        case KnownFolder::LocalAppData: return GetEnv("LOCALAPPDATA");
        case KnownFolder::Desktop: return GetEnv("HOME").empty() ? std::string() : GetEnv("HOME") + "/Desktop";
    }
    return {};
}

std::string OsErrorText(uint32_t code) {
    return std::strerror(static_cast<int>(code));
}

Error OsError(uint32_t code) {
    return Error(OsErrorText(code), code);
}

Error LastOsError() {
    return OsError(static_cast<uint32_t>(errno));
}

void EndProcess(uint32_t code) {
    std::fflush(nullptr);
    ::_exit(static_cast<int>(code));
}

Result<void> RandomBytes(uint8_t* buf, size_t n) {
    size_t off = 0;
    while (off < n) {
        const ssize_t got = getrandom(buf + off, n - off, 0);
        if (got < 0) {
            // A signal may interrupt the wait before any byte arrives; that is no failure, so the
            // call is repeated.
            if (errno == EINTR) continue;
            return Fail(LastOsError());
        }
        // getrandom may deliver fewer bytes than asked for: 300 of 512 leaves off at 300, and the
        // next call asks for 212.
        off += static_cast<size_t>(got);
    }
    return {};
}

Result<bool> IsServiceProcess() {
    return false;
}

bool RunningUnderWine() {
    return false;
}

LocalTime NowLocal() {
    LocalTime lt;
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &lt.tm);
    lt.offsetSeconds = lt.tm.tm_gmtoff;
    return lt;
}

}  // namespace brivel::platform
