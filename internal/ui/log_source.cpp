// Fetching the logs for the log window.
#include "ui/log_source.h"

#include "common/path_clean.h"
#include "ipc/contract.h"
#include "ipcclient/client.h"
#include "platform/fs.h"
#include "platform/locations.h"

namespace brivel::ui {

// Fetches one page of log lines as a LogFetch. FetchLog reads the token first, then branches: core
// lines come ready from the service call, while the service log is read whole and cut down by
// LastLines. That walks backwards from the end and asks IsRoutineRequestLine, passed as its
// filter, which lines to skip.
bool IsRoutineRequestLine(std::string_view line) {
    // The service logger's stamp in front of every line ("2026-12-16 10:00:00 "), then the line
    // the service writes for each request.
    constexpr std::string_view kStamp = "dddd-dd-dd dd:dd:dd ";
    constexpr std::string_view kRequest = "IPC ";
    // Stamp and prefix take 20 + 4 characters, so the indexing below stays inside the line.
    if (line.size() < kStamp.size() + kRequest.size()) return false;
    for (size_t i = 0; i < kStamp.size(); ++i) {
        const char c = line[i];
        if (kStamp[i] == 'd' ? (c < '0' || c > '9') : c != kStamp[i]) return false;
    }
    std::string_view message = line.substr(kStamp.size());
    if (!message.starts_with(kRequest)) return false;
    message.remove_prefix(kRequest.size());
    for (const ipc::Method m : kRoutineMethods) {
        // Whole-message equality: a line with anything after the method name stays in view.
        if (message == ipc::WireName(m)) return true;
    }
    return false;
}

std::vector<std::string> LastLines(const std::string& text, size_t n, LineFilter hide) {
    std::vector<std::string> out;
    if (text.empty() || n == 0) return out;
    size_t end = text.size();
    if (text[end - 1] == '\n') --end;  // the final LF ends the last line, it starts none
    for (;;) {
        // At end 0 (text starting with LF), end - 1 would wrap and rfind would search the whole
        // text again, so the loop would not finish.
        const size_t start = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        std::string_view line = std::string_view(text).substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!hide || !hide(line)) out.emplace_back(line);
        // Only kept lines count towards n, so with many hidden ones the walk may reach the start
        // of the text.
        if (start == std::string::npos || out.size() == n) break;
        end = start;
    }
    // Collected newest first: "a\nb\n" gives b, a, returned as a, b.
    return {out.rbegin(), out.rend()};
}

std::string LogFolder() {
    return JoinPath({platform::DataRoot(), ipc::kLogFolderName});
}

LogFetch FetchLog(LogKind kind, bool allRequests) {
    LogFetch out;
    // Whoever cannot read the token cannot read the logs folder either: one question for both.
    auto token = ipcclient::ReadToken();
    if (!token) {
        out.outcome = LogFetch::NeedsAdmin;
        return out;
    }
    if (kind == LogKind::Core) {
        auto got = ipcclient::Logs(kLogWindowLines, *token);
        if (!got) {
            // The outcome is still its initial Failed, so only the reason is set.
            out.error = got.error().message;
            return out;
        }
        // A successful reply may still carry no lines; this check also makes the dereference below
        // valid.
        if (!got->Lines) {
            out.error = "内核日志无法读取";
            return out;
        }
        out.outcome = LogFetch::Lines;
        out.lines = std::move(*got->Lines);
        return out;
    }
    auto text = platform::ReadWholeFile(JoinPath({LogFolder(), ipc::kServiceLogName}));
    if (!text) {
        out.error = text.error().message;
        return out;
    }
    out.outcome = LogFetch::Lines;
    out.lines = LastLines(*text, kLogWindowLines, allRequests ? nullptr : IsRoutineRequestLine);
    return out;
}

}  // namespace brivel::ui
