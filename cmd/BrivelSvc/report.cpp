// The service program's diagnostics report: the running service through its pipe, and what only
// SYSTEM and administrators may read (config.json, the policy, the logs, the data folder) from disk.
#include "report.h"

#include "common/path_clean.h"
#include "common/strings.h"
#include "ipc/contract.h"
#include "ipcclient/client.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "report/machine_sections.h"
#include "report/report.h"
#include "svc/config.h"
#include "svc/paths.h"
#include "svc/policy.h"

namespace brivel::svcmain {
namespace {

// The policy key's values as written, the secret's only as whether it is there.
report::Section policySection(const svc::Policy& policy, std::vector<std::string>& secrets) {
    // Both ways out for an unreadable or a readable key use this title, so the section keeps its
    // heading whatever happened.
    report::Section s{"组织策略 HKLM\\" + svc::PolicyKeyPath(), {}};
    auto key = platform::ReadMachineKey(svc::PolicyKeyPath());
    // A key that could not be read and a key that does not exist are told apart: the first gives
    // an unavailable section with the error, the second an explicit line that there is no policy.
    if (!key) return report::Unavailable(s.title, key.error().message);
    if (!key->present) {
        s.lines.emplace_back("(没有这个键: 无策略)");
        return s;
    }
    for (const platform::RegistryValue& v : key->values) {
        // Registry value names ignore case, so the comparison does too; an exact match would let a
        // differently cased secret fall through to the branch that prints text.
        const bool isSecret = EqualFoldAscii(v.name, ipc::PolicyInfo(ipc::PolicyValue::Secret).name);
        if (v.kind == platform::RegistryValue::Kind::Text && isSecret) {
            // The line below already hides the value. It also joins the caller's list because the
            // same text may turn up in another section, such as a log.
            secrets.push_back(v.text);
            s.lines.push_back(v.name + " = " + (v.text.empty() ? "(空)" : "**** (已设置, 不显示)"));
        } else if (v.kind == platform::RegistryValue::Kind::Text) {
            s.lines.push_back(v.name + " = " + Quote(v.text));
        } else if (v.kind == platform::RegistryValue::Kind::Number) {
            s.lines.push_back(v.name + " = " + std::to_string(v.number));
        } else {
            s.lines.push_back(v.name + " = (其他类型)");
        }
    }
    // The raw values come first, then what the policy reader made of them and the problems it
    // found, so the two can be compared.
    s.lines.push_back(svc::DescribePolicy(policy));
    for (const std::string& line : policy.problems) s.lines.push_back(line);
    return s;
}

// The whole file is read before the tail is cut. The callers' titles state the line count as a
// literal, which does not follow kLogLines.
report::Section logSection(const std::string& title, const std::string& path) {
    auto text = platform::ReadWholeFile(path);
    if (!text) return report::Unavailable(title, text.error().message);
    return report::LogSection(title, report::TailLines(*text, report::kLogLines), "");
}

// Gathers the sections in the order they are shown. A source that fails leaves its error text in
// place of its data, so a stopped service still yields a report.
report::Report makeReport(const std::string& version) {
    report::Report r;
    r.madeBy = "BrivelSvc " + version + " --report";
    r.madeAt = report::NowStamp();
    // The result is kept rather than unwrapped, since the version line shows either the running
    // service's answer or the reason there was none.
    auto ping = ipcclient::Ping();
    r.sections.push_back(
        {"程序版本",
         {"BrivelSvc (本程序): " + version,
          "BrivelSvc (运行中的服务): " + (ping ? ping->Version : "(无应答: " + ping.error().message + ")")}});
    const platform::SystemFacts sys = platform::ReadSystemFacts();
    r.sections.push_back(
        {"系统",
         {"Windows: " + sys.system, "用户: " + sys.account, std::string("管理员: ") + (sys.elevated ? "是" : "否")}});
    r.sections.push_back(report::RegistrationSection(ipc::kServiceName, platform::ReadServiceFacts(ipc::kServiceName)));

    // Every secret this program can read is struck from the whole text.
    if (auto token = platform::ReadOwnFile(svc::TokenPath())) r.secrets.push_back(TrimSpaceCopy(*token));
    if (auto st = ipcclient::Status()) {
        r.sections.push_back(report::StatusSection(*st));
        r.sections.push_back(report::PeersSection(*st));
    } else {
        // One failed call stands for two sections; both are still listed, with the same reason.
        r.sections.push_back(report::Unavailable("服务状态", st.error().message));
        r.sections.push_back(report::Unavailable("节点", st.error().message));
    }
    const svc::LoadedConfig stored = svc::LoadConfig();
    // Listed even where the policy sets a secret of its own. Sections added earlier are covered as
    // well, because rendering starts after this function has returned the full list.
    r.secrets.push_back(stored.config.Secret);
    const svc::Policy policy = svc::ReadPolicy();
    if (policy.secret) r.secrets.push_back(*policy.secret);
    ipc::ConfigView view;
    // The view holds the stored settings with the policy applied, not the bare contents of
    // config.json. A load error does not stop this: the config that came with it is used, and the
    // error is added as a line below.
    view.Settings = svc::Effective(stored.config, policy);
    view.Managed = ipc::Managed{svc::ManagedFields(policy), policy.managedBy, policy.alwaysOn};
    report::Section config = report::ConfigSection(view);
    if (stored.error) config.lines.push_back("config.json 无法使用: " + stored.error->message);
    if (!policy.allowUserSettings) config.lines.emplace_back("组织策略不允许更改它设置的字段");
    r.sections.push_back(std::move(config));
    // This call also appends to the report's secrets while it builds its section.
    r.sections.push_back(policySection(policy, r.secrets));
    r.sections.push_back(logSection("svc.log (最后 300 行)", svc::SvcLogPath()));
    r.sections.push_back(logSection("core.log (最后 300 行)", svc::CoreLogPath()));
    r.sections.push_back(report::DataFolderSection(svc::ProgramDataDir()));
    return r;
}

}  // namespace

// An empty path is refused before anything is gathered. The text is rendered in full before the
// output file is created, so the report's own reads cannot fail halfway through the writing.
int RunServiceReport(const std::string& version, const std::string& out) {
    if (out.empty()) return 2;
    const std::string text = report::Render(makeReport(version));
    // Run as SYSTEM where a management tool says: never through a link, never over a file.
    if (auto written = platform::WriteNewFileNoLinks(out, text, platform::Protection::SecretFile); !written) {
        platform::PrintErr("错误: " + written.error().message + "\n");
        return 2;
    }
    platform::PrintOut("诊断信息已写入 " + out + "\n");
    return 0;
}

}  // namespace brivel::svcmain
