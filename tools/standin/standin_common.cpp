// Stand-in helpers.
#include "standin_common.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/fs.h"
#include "platform/system.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>

#include "platform/win32_util.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace brivel::standin {

std::string ExeDir() {
    auto p = platform::ExecutablePath();
    return p ? DirName(*p) : ".";
}

std::string StatePath() {
    return JoinPath({ExeDir(), "brivel-standin-peers.json"});
}

std::string Knob(const std::string& key, const std::string& fallback) {
    // The first matching line wins, even with an empty value: "KEY=" returns "" and hides both the
    // environment and the fallback.
    if (auto text = platform::ReadWholeFile(JoinPath({ExeDir(), "standin.knobs"}))) {
        for (const auto& line : Split(*text, '\n')) {
            const std::string l = TrimSpaceCopy(line);
            // Splits at the first '=', so "A=b=c" gives key "A" and value "b=c". Spaces next to
            // the '=' are kept, so "A = 1" does not match "A".
            const size_t eq = l.find('=');
            if (eq != std::string::npos && l.substr(0, eq) == key) return l.substr(eq + 1);
        }
    }
    const std::string env = platform::GetEnv(key);
    // A variable set to an empty string counts as unset here.
    return env.empty() ? fallback : env;
}

int64_t KnobInt(const std::string& key, int64_t fallback) {
    const std::string v = Knob(key);
    // Text that does not parse gives the fallback, just as an unset knob does.
    if (auto n = ParseInt64(v)) return *n;
    return fallback;
}

bool ProcessAlive(uint32_t pid) {
#ifdef _WIN32
    const win32::UniqueHandle h(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!h) return false;
    return WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
#else
    return pid != 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

uint32_t CurrentPid() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<uint32_t>(getpid());
#endif
}

uint32_t ParentPid() {
#ifdef _WIN32
    return 0;
#else
    return static_cast<uint32_t>(getppid());
#endif
}

void SleepMs(int64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ReportConsole(const std::string& program) {
    const std::string path = Knob("STANDIN_CONSOLE_REPORT");
    if (path.empty()) return;
#ifdef _WIN32
    const bool window = GetConsoleWindow() != nullptr;
    FILE* f = _wfopen(win32::Widen(path).c_str(), L"ab");
#else
    const bool window = false;
    FILE* f = std::fopen(path.c_str(), "ab");
#endif
    if (!f) return;
    const std::string line = program + " console-window=" + (window ? "1" : "0") + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

void WriteLine(bool toStderr, const std::string& line) {
    FILE* f = toStderr ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), f);
    // Piped stdout is normally block-buffered, so without this a reader could wait long for the
    // line.
    std::fflush(f);
}

}  // namespace brivel::standin
