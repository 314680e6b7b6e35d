// Stand-in query tool: "-o json peer" prints the stand-in core's table as a JSON array of texts.
// Knob STANDIN_CLI_MODE scripts the failures the service must survive.
#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "platform/fs.h"
#include "standin_common.h"
#include "tool_entry.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_util.h"
#else
#include <unistd.h>
#endif

using namespace brivel;
using namespace brivel::standin;

namespace {

// STANDIN_CLI_MODE=leave-child: what a tool that starts a helper and does not wait for it does. The
// helper inherits the tool's output and holds it open; it appends its process id to the file the
// knob STANDIN_CLI_CHILD_PIDS names, then lingers (five minutes at most, so a test run that fails
// leaves nothing for long).
void leaveChild() {
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" --standin-linger";
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        const win32::UniqueHandle process(pi.hProcess), thread(pi.hThread);  // the child runs on by itself
    }
#else
    const std::string self = ExeDir() + "/brivel-cli";
    if (::fork() == 0) {
        ::execl(self.c_str(), self.c_str(), "--standin-linger", static_cast<char*>(nullptr));
        ::_exit(127);
    }
#endif
}

void linger() {
    if (const std::string file = Knob("STANDIN_CLI_CHILD_PIDS"); !file.empty()) {
#ifdef _WIN32
        FILE* f = _wfopen(win32::Widen(file).c_str(), L"ab");
#else
        FILE* f = std::fopen(file.c_str(), "ab");
#endif
        if (f) {
            const std::string line = std::to_string(CurrentPid()) + "\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }
    for (int i = 0; i < 300; ++i) SleepMs(1000);
}

// STANDIN_CLI_RUNS names a file that gets a line for every run (tests count polls by it).
void countRun() {
    const std::string file = Knob("STANDIN_CLI_RUNS");
    if (file.empty()) return;
#ifdef _WIN32
    FILE* f = _wfopen(win32::Widen(file).c_str(), L"ab");
#else
    FILE* f = std::fopen(file.c_str(), "ab");
#endif
    if (!f) return;
    std::fwrite("run\n", 1, 4, f);
    std::fclose(f);
}

}  // namespace

int ToolMain(const std::vector<std::string>& args) {
    if (args == std::vector<std::string>{"--standin-linger"}) {
        linger();
        return 0;
    }
    ReportConsole("brivel-cli");
    countRun();
    if (args != std::vector<std::string>{"-o", "json", "peer"}) {
        WriteLine(true, "usage: brivel-cli -o json peer\n");
        return 2;
    }
    const std::string mode = Knob("STANDIN_CLI_MODE", "normal");
    if (mode == "hang") {
        // Until killed; natively also until the service that started it is gone (the service
        // puts the tool in a process group of its own, which a kill of the service's group
        // does not reach).
        const uint32_t parent = ParentPid();
        for (;;) {
            SleepMs(200);
            if (ParentPid() != parent) return 1;
        }
    }
    if (mode == "fail") return static_cast<int>(KnobInt("STANDIN_CLI_EXIT_CODE", 3));
    if (mode == "empty") return 0;
    if (mode == "malformed") {
        WriteLine(false, "[{\"ipv4\": \"10.126.0.2\", oops\n");
        return 0;
    }
    if (mode == "numbers") {
        WriteLine(false, "[{\"ipv4\":\"10.126.0.2\",\"cost\":\"p2p\",\"lat_ms\":12}]\n");
        return 0;
    }
    if (mode == "huge") {
        const int64_t total = KnobInt("STANDIN_CLI_HUGE_BYTES", 100ll * 1024 * 1024);
        const std::string chunk(1 << 16, ' ');
        std::fputs("[", stdout);
        for (int64_t done = 0; done < total; done += static_cast<int64_t>(chunk.size())) {
            std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        }
        std::fputs("]\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    if (mode == "leave-child") leaveChild();
    auto text = platform::ReadWholeFile(StatePath());
    if (!text) {
        WriteLine(true, "brivel-cli: no running core\n");
        return 1;
    }
    auto parsed = ParseJson(*text);
    if (!parsed || !parsed->is_object() || !parsed->contains("pid") || !(*parsed)["pid"].is_number_unsigned() ||
        !ProcessAlive(static_cast<uint32_t>((*parsed)["pid"].get<uint64_t>()))) {
        WriteLine(true, "brivel-cli: no running core\n");
        return 1;
    }
    if (parsed->contains("answering") && (*parsed)["answering"] == false) {
        // What the real tool does when the core takes no questions: it gives up after a while.
        SleepMs(KnobInt("STANDIN_CLI_NO_ANSWER_MS", 0));
        WriteLine(true, "brivel-cli: the core did not answer\n");
        return 1;
    }
    WriteLine(false, DumpJson((*parsed)["rows"]) + "\n");
    return 0;
}
