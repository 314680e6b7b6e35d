// The client's logs on Windows: beside the executable, or in the user's own application data.
#include <windows.h>

#include <cstdio>

#include "common/path_clean.h"
#include "platform/access_win32.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "ui/client_log.h"
#include "ui/crash.h"

namespace brivel::ui {

using win32::Widen;

std::string localStamp() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char buf[64];
    snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    return buf;
}

std::string ClientLogFallbackDir() {
    std::string base = platform::GetEnv("LOCALAPPDATA");
    if (base.empty()) base = platform::KnownFolderPath(platform::KnownFolder::LocalAppData);
    return base.empty() ? std::string() : JoinPath({base, "Brivel"});
}

std::string exeDir() {
    auto p = platform::ExecutablePath();
    if (!p) return ".";
    return DirName(*p);
}

namespace {

[[nodiscard]] bool appendIn(const std::string& dir, const std::string& name, const std::string& text) {
    // The file itself is never a link: a planted one must not send our lines elsewhere.
    win32::UniqueHandle h(CreateFileW(Widen(JoinPath({dir, name})).c_str(), platform::access::kClientLogAppend,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return false;
    DWORD put = 0;
    return WriteFile(h.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr) != FALSE;
}

void appendTo(const std::string& name, const std::string& text) {
    if (appendIn(exeDir(), name, text)) return;
    // Under Program Files a standard user may not write beside the program: the user's own
    // application data takes the lines instead.
    const std::string dir = ClientLogFallbackDir();
    if (dir.empty() || !platform::CreateDirectories(dir)) return;
    (void)appendIn(dir, name, text);  // nowhere left to write it: the log is a help, never a need
}

}  // namespace

void writeDiag(const std::string& message) {
    appendTo("client.log", localStamp() + " " + message + "\n");
}

void LogCrash(const std::string& tag, const std::string& value, const std::string& stackTrace) {
    const std::string trace = stackTrace.empty() ? CurrentStackTrace(1) : stackTrace;
    appendTo("client-crash.log", localStamp() + " " + tag + ": " + value + "\n" + trace + "\n");
}

}  // namespace brivel::ui
