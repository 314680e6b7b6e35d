// Showing a folder in Explorer: judged without following links, started by Explorer's full path.
#include "ui/folder_open.h"

#include <windows.h>

#include "common/path_clean.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/win32_util.h"

namespace brivel::ui {
namespace {

std::string explorerPath() {
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return JoinPath({win32::Narrow(std::wstring(windows, n)), "explorer.exe"});
}

}  // namespace

Result<std::string> explorerCommandFor(const std::string& dir) {
    // Every folder on the way, not only the last: a link further up leads there as well.
    std::string prefix;
    for (size_t at = 0; at <= dir.size();) {
        size_t end = dir.find_first_of("\\/", at);
        if (end == std::string::npos) end = dir.size();
        prefix = dir.substr(0, end);
        at = end + 1;
        if (prefix.size() <= 3) continue;  // the drive's root ("C:" or "C:\")
        auto facts = platform::InspectEntry(prefix, platform::Protection::Inherited);
        if (!facts) return Fail(Wrap("打不开日志目录", facts.error()));
        // The data folder shuts out everyone but SYSTEM and Administrators.
        if (facts->unreadable) return Fail("打不开日志目录: 需要管理员权限(请用「以管理员身份查看」)");
        if (facts->isLink) return Fail("打不开日志目录: " + prefix + " 是指向别处的链接");
        if (!facts->isDir) return Fail("打不开日志目录: " + prefix + " 不是文件夹");
    }
    const std::string explorer = explorerPath();
    if (explorer.empty()) return Fail(Wrap("打不开日志目录", platform::LastOsError()));
    return platform::BuildCommandLine(explorer, {dir});
}

Result<void> openFolderInExplorer(const std::string& dir) {
    auto command = explorerCommandFor(dir);
    if (!command) return Fail(command.error());
    std::wstring line = win32::Widen(*command);
    const std::wstring exe = win32::Widen(explorerPath());
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return Fail(Wrap("打不开日志目录", platform::LastOsError()));
    const win32::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    return {};
}

}  // namespace brivel::ui
