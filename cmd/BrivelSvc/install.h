// Install and uninstall modes: service registration with a recovery policy, and firewall rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brivel::svcmain {

inline constexpr const char* kDisplayName = "Brivel 组网服务";
inline constexpr const char* kDescription = "澜岫组网后台服务: 托管组网内核, 开机即联网, 不依赖用户登录。";
inline constexpr const char* kServiceRuleName = "Brivel Service (inbound)";
inline constexpr const char* kCoreRuleName = "Brivel Core (inbound)";

// Runs a tool to its end with its output discarded; a non-zero exit status is an error.
using CommandRunner = std::function<Result<void>(const std::string& exe, const std::vector<std::string>& args)>;
CommandRunner SystemCommandRunner();
// %SystemRoot%\System32\netsh.exe: never a bare name that the current directory could supply.
std::string NetshPath();

// The argument lists given to netsh.
std::vector<std::string> DeleteRuleArgs(const std::string& ruleName);
std::vector<std::string> AddRuleArgs(const std::string& ruleName, const std::string& program);

void addFirewallRules(const std::string& svcExe, const std::string& coreExe, const CommandRunner& run);
void removeFirewallRules(const CommandRunner& run);

// The registered binary path for an executable: quoted when it holds a blank or a tab.
std::string BinaryPathFor(const std::string& exe);
// Whether a registered binary path names the same executable (blanks and quotes around it,
// letter case, "." / ".." elements and doubled separators do not matter).
bool SameExecutable(std::string_view registered, std::string_view self);

// The recovery policy: restart after 5 s, 30 s and 60 s; failure count reset after one day.
struct FailurePolicy {
    uint32_t resetPeriodSeconds = 86400;
    std::vector<uint32_t> restartDelaysMs = {5000, 30000, 60000};
};

Result<void> installService(const CommandRunner& run);
Result<void> uninstallService(const CommandRunner& run);
// After a preset was saved: a running service is stopped and started again, so that the core runs
// with the new settings (a repair with properties). True when it was running.
Result<bool> restartServiceIfRunning();

}  // namespace brivel::svcmain
