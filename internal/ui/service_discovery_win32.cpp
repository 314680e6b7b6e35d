// Finding the service: its registration, and a service program the client may start elevated.
#include <windows.h>

#include "common/path_clean.h"
#include "ipc/contract.h"
#include "platform/access_win32.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "ui/client_log.h"
#include "ui/service_discovery.h"

namespace brivel::ui {

using win32::Widen;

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
    std::string chosen;
    auto usable = [&](const std::string& path, bool needContent) {
        if (auto st = platform::Stat(path); !st || st->isDir || (needContent && st->size == 0)) return false;
        // The whole way to it is judged, links refused: a folder a user links to Program Files
        // would pass as Program Files today and lead to their own folder tomorrow.
        auto judged = platform::CheckProgramPath(path);
        if (!judged) {
            writeDiag("不使用 " + path + ": 目录不只由管理员控制(" + judged.error().message + ")");
            if (refused.empty()) refused = path;
            return false;
        }
        chosen = *judged;
        return true;
    };
    for (const auto& dir : dirs) {
        if (dir.empty()) continue;
        if (usable(JoinPath({dir, "BrivelSvc.exe"}), false)) return chosen;
    }
    for (const auto& dir : dirs) {
        if (dir.empty()) continue;
        for (const auto& name : platform::ListMatching(dir, "BrivelSvc*.exe")) {
            if (usable(JoinPath({dir, name}), true)) return chosen;
        }
    }
    if (!refused.empty())
        return Fail(refused + " 所在目录普通用户也能改写, 不能以管理员身份运行(请用安装程序装到 Program Files)");
    return Fail("找不到 BrivelSvc.exe(请把服务程序和客户端放在同一目录)");
}

}  // namespace brivel::ui
