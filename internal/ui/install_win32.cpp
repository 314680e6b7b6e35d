// Client logs, elevation and service discovery on Windows.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "common/path_clean.h"
#include "ipc/contract.h"
#include "platform/access_win32.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "ui/crash.h"
#include "ui/elevate.h"
#include "ui/install.h"

namespace brivel::ui {

using win32::Narrow;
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

bool appendIn(const std::string& dir, const std::string& name, const std::string& text) {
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
    (void)appendIn(dir, name, text);
}

}  // namespace

void writeDiag(const std::string& message) {
    appendTo("client.log", localStamp() + " " + message + "\n");
}

void logCrash(const std::string& tag, const std::string& value, const std::string& stackTrace) {
    const std::string trace = stackTrace.empty() ? CurrentStackTrace(1) : stackTrace;
    appendTo("client-crash.log", localStamp() + " " + tag + ": " + value + "\n" + trace + "\n");
}

Result<win32::UniqueHandle> runElevated(const std::string& path, const std::string& args, HWND owner) {
    bool okPath = true, okArgs = true;
    const std::wstring wpath = Widen(path, &okPath);
    const std::wstring wargs = Widen(args, &okArgs);
    if (!okPath || !okArgs) return Fail("invalid argument: text holds a NUL character");
    const std::wstring dir = Widen(DirName(path));
    SHELLEXECUTEINFOW info{sizeof(info)};
    // The process handle tells how the program ended; NOASYNC because the call may come from a
    // thread that ends right after it; no error box of the shell, the caller shows its own. The
    // owner brings the prompt to the front.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = owner;
    info.lpVerb = L"runas";
    info.lpFile = wpath.c_str();
    info.lpParameters = wargs.empty() ? nullptr : wargs.c_str();
    info.lpDirectory = dir.c_str();
    info.nShow = SW_SHOWNORMAL;
    SetLastError(ERROR_SUCCESS);
    if (!ShellExecuteExW(&info)) return Fail(platform::LastOsError());
    return win32::UniqueHandle(info.hProcess);  // may be empty: the shell does not always say
}

bool serviceInstalled() {
    const std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\" + Widen(ipc::kServiceName);
    win32::UniqueHKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::access::kServiceKeyRead, key.put()) ==
           ERROR_SUCCESS;
}

Result<std::string> findSvcExe() {
    const std::string dirs[] = {exeDir(),
                                JoinPath({platform::KnownFolderPath(platform::KnownFolder::ProgramFiles), "Brivel"}),
                                ipc::DataRoot()};
    // A candidate in a folder other users may write to is never started elevated: whoever put it
    // there would run as an administrator, and the service would run their core as SYSTEM.
    std::string refused;
    // (The exact name counts even empty; the pattern pass wants a file with content.)
    auto usable = [&](const std::string& dir, const std::string& path, bool needContent) {
        if (auto st = platform::Stat(path); !st || st->isDir || (needContent && st->size == 0)) return false;
        auto folder = platform::CheckProgramFolder(dir);
        if (folder) folder = platform::CheckProgramFile(path);
        if (!folder) {
            writeDiag("不使用 " + path + ": 目录不只由管理员控制(" + folder.error().message + ")");
            if (refused.empty()) refused = path;
            return false;
        }
        return true;
    };
    for (const auto& dir : dirs) {
        if (dir.empty()) continue;
        if (const std::string path = JoinPath({dir, "BrivelSvc.exe"}); usable(dir, path, false)) return path;
    }
    for (const auto& dir : dirs) {
        if (dir.empty()) continue;
        for (const auto& name : platform::ListMatching(dir, "BrivelSvc*.exe")) {
            if (const std::string path = JoinPath({dir, name}); usable(dir, path, true)) return path;
        }
    }
    if (!refused.empty())
        return Fail(refused + " 所在目录普通用户也能改写, 不能以管理员身份运行(请用安装程序装到 Program Files)");
    return Fail("找不到 BrivelSvc.exe(请把服务程序和客户端放在同一目录)");
}

}  // namespace brivel::ui
