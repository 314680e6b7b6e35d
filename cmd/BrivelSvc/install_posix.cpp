// Natively there is no service manager and no firewall tool: the install modes only explain that.
#include "install.h"

namespace brivel::svcmain {

std::string NetshPath() {
    return "netsh.exe";
}

CommandRunner SystemCommandRunner() {
    return [](const std::string&, const std::vector<std::string>&) -> Result<void> {
        return Fail("no firewall tool natively");
    };
}

Result<void> installService(const CommandRunner&) {
    return Fail("服务安装只在 Windows 上可用");
}

Result<void> uninstallService(const CommandRunner&) {
    return Fail("服务卸载只在 Windows 上可用");
}

Result<bool> restartServiceIfRunning() {
    return false;  // no service manager natively
}

}  // namespace brivel::svcmain
