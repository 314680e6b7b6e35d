// Showing a folder in Explorer: judged without following links, started by Explorer's full path.
#include "ui/folder_open.h"

#include <windows.h>

#include "common/path_clean.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/win32_util.h"

namespace brivel::ui {

Result<std::string> ExplorerCommandFor(const std::string& dir) {
    auto facts = platform::InspectEntry(dir, platform::Protection::Inherited);
    if (!facts) return Fail(Wrap("打不开日志目录", facts.error()));
    // The folder shuts out everyone but SYSTEM and Administrators.
    if (facts->unreadable) return Fail("打不开日志目录: 需要管理员权限(请用「以管理员身份查看」)");
    if (facts->isLink) return Fail("打不开日志目录: " + dir + " 是指向别处的链接");
    if (!facts->isDir) return Fail("打不开日志目录: " + dir + " 不是文件夹");
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return Fail(Wrap("打不开日志目录", platform::LastOsError()));
    const std::string explorer = JoinPath({win32::Narrow(std::wstring(windows, n)), "explorer.exe"});
    return platform::BuildCommandLine(explorer, {dir});
}

Result<void> OpenFolderInExplorer(const std::string& dir) {
    auto command = ExplorerCommandFor(dir);
    if (!command) return Fail(command.error());
    std::wstring line = win32::Widen(*command);
    const std::wstring exe = win32::Widen(platform::SplitCommandLine(*command).front());
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return Fail(Wrap("打不开日志目录", platform::LastOsError()));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {};
}

}  // namespace brivel::ui
