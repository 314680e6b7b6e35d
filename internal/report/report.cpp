// Rendering the diagnostics report and striking secrets from it.
#include "report/report.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/strings.h"

namespace brivel::report {
namespace {

constexpr std::string_view kMask = "****";

std::string yesNo(bool b) {
    return b ? "是" : "否";
}

// The core's command line as the core or a tool may print it: "--network-secret X" and
// "--network-secret=X"; the service's own line already shows "****" there.
void maskSecretOption(std::string& text) {
    constexpr std::string_view kOption = "--network-secret";
    for (size_t at = text.find(kOption); at != std::string::npos; at = text.find(kOption, at + kOption.size())) {
        size_t from = at + kOption.size();
        if (from >= text.size() || (text[from] != ' ' && text[from] != '=')) continue;
        ++from;
        if (from < text.size() && text[from] == '"') {
            const size_t close = text.find('"', from + 1);
            const size_t end = close == std::string::npos ? text.find_first_of("\r\n", from) : close + 1;
            text.replace(from, (end == std::string::npos ? text.size() : end) - from, kMask);
            continue;
        }
        const size_t end = text.find_first_of(" \t\r\n", from);
        text.replace(from, (end == std::string::npos ? text.size() : end) - from, kMask);
    }
}

}  // namespace

std::string Scrub(std::string text, const std::vector<std::string>& secrets) {
    // Longest first: a secret that holds a shorter one is struck whole.
    std::vector<std::string> sorted;
    for (const std::string& s : secrets) {
        if (!s.empty() && s != kMask) sorted.push_back(s);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : sorted) {
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size()))
            text.replace(at, secret.size(), kMask);
    }
    maskSecretOption(text);
    return text;
}

std::string Render(const Report& r) {
    std::string out = "Brivel 诊断信息\r\n";
    out += "生成: " + r.madeAt + " (" + r.madeBy + ")\r\n";
    out += "本报告不含密钥和令牌; 密钥一律显示为 ****。\r\n";
    for (const Section& s : r.sections) {
        out += "\r\n== " + s.title + " ==\r\n";
        for (const std::string& line : s.lines) out += line + "\r\n";
    }
    return Scrub(std::move(out), r.secrets);
}

std::string DefaultFileName(int year, int month, int day, int hour, int minute, int second) {
    return fmt::format("Brivel-诊断-{:04}{:02}{:02}-{:02}{:02}{:02}.txt", year, month, day, hour, minute, second);
}

Section StatusSection(const ipc::Status& s) {
    Section out{"服务状态", {}};
    out.lines.push_back("服务版本: " + s.SvcVersion);
    out.lines.push_back("状态: " + s.State + (s.Since.empty() ? "" : " (自 " + s.Since + ")"));
    out.lines.push_back(fmt::format("内核: 运行={} pid={} 版本={} 自动重启={}", yesNo(s.Core.Running), s.Core.PID,
                                    s.Core.Version.empty() ? "未知" : s.Core.Version, s.Core.Restarts));
    out.lines.push_back("虚拟 IP: " + (s.Net.VIP.empty() ? std::string("(未知)") : s.Net.VIP) +
                        "  隧道: " + s.Net.Tunnel);
    out.lines.push_back("最近错误: " + (s.LastError.empty() ? std::string("(无)") : s.LastError));
    out.lines.push_back(fmt::format("节点表更新于: {}",
                                    s.DataAgeSec < 0 ? std::string("从未") : std::to_string(s.DataAgeSec) + " 秒前"));
    return out;
}

Section PeersSection(const ipc::Status& s) {
    Section out{"节点", {}};
    if (!s.Net.Peers || s.Net.Peers->empty()) {
        out.lines.emplace_back("(无)");
        return out;
    }
    out.lines.emplace_back("虚拟IP\t主机名\t延迟ms\t丢包%\t隧道\t直连\tNAT\t收字节\t发字节");
    for (const ipc::Peer& p : *s.Net.Peers) {
        out.lines.push_back(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}", p.IP, p.Hostname, p.LatencyMs, p.LossPct,
                                        p.Tunnel, p.Direct ? "直连" : "中继", p.NatType, p.RxBytes, p.TxBytes));
    }
    return out;
}

Section ConfigSection(const ipc::ConfigView& v) {
    Section out{"配置", {}};
    const ipc::Config& c = v.Settings;
    out.lines.push_back("主控地址: " + c.Controller);
    out.lines.push_back(fmt::format("端口: {}", c.Port));
    out.lines.push_back("网络名称: " + c.Network);
    out.lines.push_back(std::string("密钥: ") + (c.Secret.empty() ? "(未设置)" : "**** (已设置)"));
    out.lines.push_back("虚拟 IP: " + (c.VIP.empty() ? std::string("(自动分配)") : c.VIP));
    out.lines.push_back("隧道协议: " + c.Protocol);
    out.lines.push_back("组织策略管理的字段: " +
                        (v.Managed.Fields.empty() ? std::string("(无)") : Join(v.Managed.Fields, ", ")));
    out.lines.push_back("管理者: " + (v.Managed.By.empty() ? std::string("(无)") : v.Managed.By));
    out.lines.push_back("始终连接: " + yesNo(v.Managed.AlwaysOn));
    return out;
}

Section LogSection(const std::string& title, const std::optional<std::vector<std::string>>& lines,
                   const std::string& whyNot) {
    Section out{title, {}};
    if (!lines) {
        out.lines.push_back("(无法读取: " + whyNot + ")");
        return out;
    }
    out.lines = *lines;
    if (out.lines.empty()) out.lines.emplace_back("(空)");
    return out;
}

Section RegistrationSection(const std::string& name, const platform::ServiceFacts& facts) {
    Section reg{"服务注册", {}};
    if (!facts.error.empty()) reg.lines.push_back("(无法读取: " + facts.error + ")");
    reg.lines.push_back(name + ": " + (facts.registered ? "已注册" : "未注册"));
    if (facts.registered) {
        reg.lines.push_back("启动类型: " + facts.startType);
        reg.lines.push_back("路径: " + facts.path);
        reg.lines.push_back("状态: " + facts.state);
    }
    return reg;
}

Section Unavailable(const std::string& title, const std::string& why) {
    return Section{title, {"(无法读取: " + why + ")"}};
}

std::vector<std::string> TailLines(std::string_view text, size_t n) {
    std::vector<std::string> out;
    if (text.empty() || n == 0) return out;
    size_t end = text.size();
    if (text[end - 1] == '\n') --end;
    for (;;) {
        const size_t start = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        const size_t from = start == std::string_view::npos ? 0 : start + 1;
        std::string_view line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        if (start == std::string_view::npos || out.size() == n) break;
        end = start;
    }
    return {out.rbegin(), out.rend()};
}

}  // namespace brivel::report
