// Firewall rules and the path rules of the installation; no service manager involved, so tested natively.
#include "install.h"

#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/console.h"

namespace brivel::svcmain {

// The name is the sole filter, so netsh deletes every rule that carries it, whatever program it
// points to.
std::vector<std::string> DeleteRuleArgs(const std::string& ruleName) {
    return {"advfirewall", "firewall", "delete", "rule", "name=" + ruleName};
}

std::vector<std::string> AddRuleArgs(const std::string& ruleName, const std::string& program) {
    return {"advfirewall",  "firewall",           "add",        "rule",       "name=" + ruleName, "dir=in",
            "action=allow", "program=" + program, "enable=yes", "profile=any"};
}

void addFirewallRules(const std::string& svcExe, const std::string& coreExe, const CommandRunner& run) {
    const std::pair<const char*, const std::string*> rules[] = {{kServiceRuleName, &svcExe}, {kCoreRuleName, &coreExe}};
    for (const auto& [name, program] : rules) {
        IgnoreError(run(NetshPath(), DeleteRuleArgs(name)), "an old rule may not be there; the add says if it matters");
        if (auto r = run(NetshPath(), AddRuleArgs(name, *program)); !r) {
            platform::PrintOut(std::string("警告: 添加防火墙规则 ") + name + " 失败: " + r.error().message + "\n");
        }
    }
}

void removeFirewallRules(const CommandRunner& run) {
    IgnoreError(run(NetshPath(), DeleteRuleArgs(kServiceRuleName)), "a rule that is not there is what we want");
    IgnoreError(run(NetshPath(), DeleteRuleArgs(kCoreRuleName)), "a rule that is not there is what we want");
}

// Unquoted, C:\Program Files\Brivel\BrivelSvc.exe could be read by Windows as C:\Program.exe with
// arguments.
std::string BinaryPathFor(const std::string& exe) {
    if (exe.find_first_of(" \t") != std::string::npos) return "\"" + exe + "\"";
    return exe;
}

// Arguments after the path make it differ: "C:\a.exe" -x loses its leading quote only.
bool SameExecutable(std::string_view registered, std::string_view self) {
    std::string_view p = TrimSpace(registered);
    while (!p.empty() && p.front() == '"') p.remove_prefix(1);
    while (!p.empty() && p.back() == '"') p.remove_suffix(1);
    return EqualFoldAscii(CleanWindowsPath(p), CleanWindowsPath(self));
}

}  // namespace brivel::svcmain
