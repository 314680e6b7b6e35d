// Judging and securing the service's folders.
#include "svc/data_folder.h"

#include <cstdio>

#include "common/path_clean.h"
#include "common/strings.h"
#include "ipc/contract.h"

namespace brivel::svc {
namespace {

constexpr std::string_view kAsideTag = ".untrusted-";

std::string reasonFor(const platform::EntryFacts& f) {
    if (f.isLink) return "链接";
    if (f.unreadable) return "无法读取权限";
    if (!f.trustedOwner) return "所有者不可信";
    if (!f.isDir && f.links > 1) return "有多个硬链接";
    return "不是文件夹";
}

// Renames `path` to its aside name next to it; a name already taken gets a counter.
Result<std::string> moveAside(const std::string& path, const std::tm& now) {
    const std::string dir = DirName(path);
    const std::string base = AsideName(BaseName(path), now);
    for (int n = 1; n <= 100; ++n) {
        const std::string to = JoinPath({dir, n == 1 ? base : base + "-" + std::to_string(n)});
        auto moved = platform::RenameNoReplace(path, to);
        if (moved) return to;
        if (platform::Stat(to) || platform::InspectEntry(to, platform::Protection::Inherited)) continue;  // taken
        return Fail(moved.error());
    }
    return Fail("no free name to move " + path + " aside");
}

}  // namespace

EntryVerdict JudgeFolder(const platform::EntryFacts& f) {
    if (f.isLink || !f.isDir || f.unreadable || !f.trustedOwner) return EntryVerdict::MoveAside;
    return f.protectedAs ? EntryVerdict::Keep : EntryVerdict::Protect;
}

EntryVerdict JudgeChild(const platform::EntryFacts& f) {
    if (f.isLink || f.unreadable || !f.trustedOwner || (!f.isDir && f.links > 1)) return EntryVerdict::MoveAside;
    return f.protectedAs ? EntryVerdict::Keep : EntryVerdict::Protect;
}

platform::Protection ChildProtection(std::string_view name, bool isDir) {
    if (isDir) return platform::Protection::DataRoot;
    if (name == ipc::kTokenFileName) return platform::Protection::ReadOnlySecret;
    return platform::Protection::SecretFile;
}

std::string AsideName(std::string_view name, const std::tm& when) {
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
             when.tm_hour, when.tm_min, when.tm_sec);
    return std::string(name) + std::string(kAsideTag) + stamp;
}

bool IsAsideName(std::string_view name) {
    return name.find(kAsideTag) != std::string_view::npos;
}

namespace {

// Judges every entry of `dir` (a folder of ours by now): links, files with other names and
// entries of other owners are moved aside, the rest get our protection.
Result<void> secureChildren(const std::string& dir, const std::tm& now, std::vector<std::string>& notes,
                            std::vector<std::string>* unusable) {
    using platform::Protection;
    auto names = platform::ListNames(dir);
    if (!names) return Fail(names.error());
    for (const std::string& name : *names) {
        if (IsAsideName(name)) continue;
        const std::string path = JoinPath({dir, name});
        auto child = platform::InspectEntry(path, Protection::Inherited);
        if (child) child = platform::InspectEntry(path, ChildProtection(name, child->isDir));
        if (!child) {
            if (platform::IsNotFound(child.error())) continue;  // gone meanwhile (a log rotated)
            return Fail(child.error());
        }
        std::string reason;
        switch (JudgeChild(*child)) {
            case EntryVerdict::Keep: break;
            case EntryVerdict::Protect:
                // One we cannot protect cannot be vouched for either.
                if (auto r = platform::ApplyProtection(path, ChildProtection(name, child->isDir)); !r)
                    reason = "无法设置权限";
                break;
            case EntryVerdict::MoveAside: reason = reasonFor(*child); break;
        }
        if (reason.empty()) continue;
        auto to = moveAside(path, now);
        if (!to) {
            if (!unusable) return Fail(to.error());
            // Stuck where it is: one bad entry must not keep the whole service from starting.
            unusable->push_back(path);
            notes.push_back("数据目录中的 " + path + " 不可信(" + reason + "), 也无法移开(" + to.error().message +
                            "), 不使用");
            continue;
        }
        notes.push_back("数据目录中的 " + path + " 不可信(" + reason + "), 已移到 " + *to);
    }
    return {};
}

}  // namespace

Result<void> SecureFolder(const std::string& dir, const std::tm& now, bool judgeChildren,
                          std::vector<std::string>& notes, std::vector<std::string>* unusable) {
    using platform::Protection;
    // Between moving a planted folder aside and making ours, someone may make one again: what is
    // there is judged anew each time, a few times at most.
    for (int round = 0; round < 5; ++round) {
        auto found = platform::InspectEntry(dir, Protection::DataRoot);
        if (!found) {
            if (!platform::IsNotFound(found.error())) return Fail(found.error());
            auto made = platform::CreateProtectedDirectory(dir, Protection::DataRoot);
            if (made || !platform::IsAlreadyExists(made.error())) return made;
            continue;  // someone was quicker
        }
        switch (JudgeFolder(*found)) {
            case EntryVerdict::Keep:
                if (!judgeChildren) return {};
                return secureChildren(dir, now, notes, unusable);
            case EntryVerdict::Protect:
                // Ours but not protected (an earlier version's, or ProgramData's inherited DACL that
                // lets users create): protected first so nothing new appears, then what is in it judged.
                if (auto r = platform::ApplyProtection(dir, Protection::DataRoot); !r) return r;
                return secureChildren(dir, now, notes, unusable);
            case EntryVerdict::MoveAside: {
                auto to = moveAside(dir, now);
                if (!to) return Fail(to.error());
                notes.push_back("数据目录 " + dir + " 不可信(" + reasonFor(*found) + "), 已移到 " + *to);
                break;  // made afresh in the next round
            }
        }
    }
    return Fail("数据目录 " + dir + " 屡次被抢先创建, 放弃");
}

}  // namespace brivel::svc
