// Finding the service: its registration, and a service program the client may start elevated.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "common/path_clean.h"
#include "common/strings.h"
#include "ipc/contract.h"
#include "platform/access_win32.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "ui/client_log.h"
#include "ui/service_discovery.h"

namespace brivel::ui {

using win32::Widen;

namespace {

std::wstring serviceKeyPath() {
    return L"SYSTEM\\CurrentControlSet\\Services\\" + Widen(ipc::kServiceName);
}

// The folder of the program the service is registered with (its ImagePath); empty when none is.
std::string registeredServiceFolder() {
    win32::UniqueHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, serviceKeyPath().c_str(), 0, platform::access::kServiceKeyRead, key.put()) !=
        ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), L"ImagePath", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > 64 * 1024)
        return {};
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), L"ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
        ERROR_SUCCESS)
        return {};
    value.resize(wcsnlen(value.c_str(), value.size()));
    if (type == REG_EXPAND_SZ) {
        const DWORD need = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
        std::wstring expanded(need, L'\0');
        if (need == 0 || ExpandEnvironmentStringsW(value.c_str(), expanded.data(), need) != need) return {};
        expanded.resize(need - 1);
        value = std::move(expanded);
    }
    const std::string program = ProgramOfImagePath(win32::Narrow(value));
    return program.empty() ? std::string() : DirName(program);
}

}  // namespace

bool serviceInstalled() {
    win32::UniqueHKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, serviceKeyPath().c_str(), 0, platform::access::kServiceKeyRead,
                         key.put()) == ERROR_SUCCESS;
}

Result<std::string> findSvcExe() {
    // Beside the client, where the setup programs put it, and where the registered service runs
    // from. Never the data folder: it holds data, and a user may make it before the service does.
    std::vector<std::string> dirs;
    for (std::string dir :
         {exeDir(), JoinPath({platform::KnownFolderPath(platform::KnownFolder::ProgramFiles), "Brivel"}),
          registeredServiceFolder()}) {
        const bool seen =
            std::any_of(dirs.begin(), dirs.end(), [&](const std::string& d) { return EqualFoldAscii(d, dir); });
        if (!dir.empty() && !seen) dirs.push_back(std::move(dir));
    }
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
        if (usable(JoinPath({dir, "BrivelSvc.exe"}), false)) return chosen;
    }
    for (const auto& dir : dirs) {
        for (const auto& name : platform::ListMatching(dir, "BrivelSvc*.exe")) {
            if (usable(JoinPath({dir, name}), true)) return chosen;
        }
    }
    if (!refused.empty())
        return Fail(refused + " 所在目录普通用户也能改写, 不能以管理员身份运行(请用安装程序装到 Program Files)");
    return Fail("找不到 BrivelSvc.exe(请把服务程序和客户端放在同一目录)");
}

}  // namespace brivel::ui
