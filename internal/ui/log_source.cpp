// Fetching the logs for the log window.
#include "ui/log_source.h"

#include "common/path_clean.h"
#include "ipc/contract.h"
#include "ipcclient/client.h"
#include "platform/fs.h"

namespace brivel::ui {

// Gets the tail of a log, either as lines from the service or by reading the service's file whole
// and cutting it here. LastLines walks back from the end, one LF at a time, so it stops after n
// lines: "a\r\nb\n" with n 2 yields "b", then "a", and is reversed at the end.
std::vector<std::string> LastLines(const std::string& text, size_t n) {
    std::vector<std::string> out;
    if (text.empty() || n == 0) return out;
    size_t end = text.size();
    if (text[end - 1] == '\n') --end;  // the final LF ends the last line, it starts none
    for (;;) {
        // At end 0 an empty first line remains, and end - 1 would wrap round; "\n" thus gives one
        // empty line.
        const size_t start = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        if (start == std::string::npos || out.size() == n) break;
        end = start;
    }
    return {out.rbegin(), out.rend()};
}

std::string LogFolder() {
    return JoinPath({ipc::DataRoot(), ipc::kLogFolderName});
}

LogFetch FetchLog(LogKind kind) {
    // The outcome starts as Failed, so the error paths below only fill in the text.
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
            out.error = got.error().message;
            return out;
        }
        // A reply can arrive without lines, which is reported as an error, not shown as an empty
        // log.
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
    out.lines = LastLines(*text, kLogWindowLines);
    return out;
}

}  // namespace brivel::ui
