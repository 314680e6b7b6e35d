// Report parts read from this machine: the report's local time and the data folder's entries.
#include "report/machine_sections.h"

#include <fmt/format.h>

#include "common/path_clean.h"
#include "platform/fs.h"
#include "platform/system.h"

namespace brivel::report {

std::string NowStamp() {
    const platform::LocalTime t = platform::NowLocal();
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.tm.tm_year + 1900, t.tm.tm_mon + 1, t.tm.tm_mday,
                       t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec);
}

Section DataFolderSection(const std::string& root) {
    Section s{"数据目录 " + root, {}};
    auto names = platform::ListNames(root);
    if (!names) return Unavailable(s.title, names.error().message);
    for (const std::string& name : *names) {
        const std::string path = JoinPath({root, name});
        auto st = platform::Stat(path);
        if (!st) {
            s.lines.push_back(name + "\t(" + st.error().message + ")");
        } else if (st->isDir) {
            s.lines.push_back(name + "\\\t(目录)");
            if (auto inner = platform::ListNames(path)) {
                for (const std::string& child : *inner) {
                    auto cs = platform::Stat(JoinPath({path, child}));
                    s.lines.push_back("  " + child + "\t" + (cs ? std::to_string(cs->size) + " 字节" : "?"));
                }
            }
        } else {
            s.lines.push_back(name + "\t" + std::to_string(st->size) + " 字节");
        }
    }
    if (s.lines.empty()) s.lines.emplace_back("(空)");
    return s;
}

}  // namespace brivel::report
