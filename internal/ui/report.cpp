// Gathering the client's diagnostics report.
#include "ui/report.h"

#include "common/path_clean.h"
#include "ipc/contract.h"
#include "ipcclient/client.h"
#include "platform/diagnostics.h"
#include "platform/fs.h"
#include "platform/locations.h"
#include "platform/system.h"
#include "report/machine_sections.h"
#include "ui/log_source.h"

namespace brivel::ui {
namespace {

std::string yesNo(bool b) {
    return b ? "是" : "否";
}

}  // namespace

// Has no error return: a source that cannot be read leaves a section carrying the reason, so a
// report comes back even with the service down. Sections appear in the order they are pushed, and
// there are ten on each path, because every failing branch pushes as many as the one it replaces.
report::Report MakeClientReport(const std::string& version, const ClientLogTail& clientLog) {
    report::Report r;
    r.madeBy = "BrivelClient " + version;
    r.madeAt = report::NowStamp();

    // Ping, Status and GetConfigView are asked separately, so one may fail while the others still
    // fill their sections.
    auto ping = ipcclient::Ping();
    r.sections.push_back({"程序版本",
                          {"BrivelClient: " + version,
                           "BrivelSvc: " + (ping ? ping->Version : "(无应答: " + ping.error().message + ")")}});

    const platform::SystemFacts sys = platform::ReadSystemFacts();
    r.sections.push_back({"系统",
                          {"Windows: " + sys.system, "用户: " + sys.account,
                           "管理员: " + yesNo(sys.administrator) + " (已提权: " + yesNo(sys.elevated) + ")"}});

    r.sections.push_back(report::RegistrationSection(ipc::kServiceName, platform::ReadServiceFacts(ipc::kServiceName)));

    if (auto st = ipcclient::Status()) {
        r.sections.push_back(report::StatusSection(*st));
        r.sections.push_back(report::PeersSection(*st));
    } else {
        // One Status answer feeds two sections, so its failure is written under both titles.
        r.sections.push_back(report::Unavailable("服务状态", st.error().message));
        r.sections.push_back(report::Unavailable("节点", st.error().message));
    }
    if (auto cfg = ipcclient::GetConfigView()) {
        r.sections.push_back(report::ConfigSection(*cfg));
    } else {
        r.sections.push_back(report::Unavailable("配置", cfg.error().message));
    }

    // The logs are the administrators': with the token through the service (the core's) and from
    // the logs folder (the service's own), which only they may read; for anyone else the report
    // says so rather than ask for more.
    const std::string svcTitle = "svc.log (最后 300 行)";
    // Both titles are shared by the branches below. Their 300 is typed by hand while the cut uses
    // report::kLogLines, so a change to that constant needs the titles changed too, client.log's
    // included.
    const std::string coreTitle = "core.log (最后 300 行)";
    if (auto token = ipcclient::ReadToken()) {
        // The token travels in the report's secrets, apart from the sections, so whoever holds the
        // Report holds it as well.
        r.secrets.push_back(*token);
        auto svcText = platform::ReadWholeFile(JoinPath({LogFolder(), ipc::kServiceLogName}));
        r.sections.push_back(report::LogSection(
            svcTitle, svcText ? std::optional(report::TailLines(*svcText, report::kLogLines)) : std::nullopt,
            svcText ? "" : svcText.error().message));
        auto core = ipcclient::Logs(static_cast<int>(report::kLogLines), *token);
        // Lines is itself optional: when the service answers without them, the fixed text is the
        // reason; when the call fails, its own error is.
        r.sections.push_back(report::LogSection(coreTitle, core ? core->Lines : std::nullopt,
                                                core ? "服务无法读取内核日志" : core.error().message));
    } else {
        const std::string why =
            "需要管理员权限: 令牌和日志目录只有管理员能读; 以管理员身份运行 "
            "BrivelClient.exe --op report --out 文件 可得到日志";
        r.sections.push_back(report::Unavailable(svcTitle, why));
        r.sections.push_back(report::Unavailable(coreTitle, why));
    }
    r.sections.push_back(report::LogSection("client.log (最后 300 行)", clientLog.lines, clientLog.whyNot));
    r.sections.push_back(report::DataFolderSection(platform::DataRoot()));
    return r;
}

Result<void> SaveReport(const std::string& path, const report::Report& r) {
    // Text is made from the sections only here; a failed write goes back to the caller as the
    // Result's error.
    return platform::WriteNewFile(path, report::Render(r), platform::Protection::Inherited);
}

int RunReportOp(const std::string& version, const std::string& out, const ClientLogTail& clientLog) {
    // Checked before gathering, so a missing path costs no calls to the service. 2 also stands for
    // a failed write, while unavailable sections still end in 0 once the file is written.
    if (out.empty()) return 2;
    return SaveReport(out, MakeClientReport(version, clientLog)) ? 0 : 2;
}

}  // namespace brivel::ui
