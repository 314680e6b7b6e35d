// The service's folders under %ProgramData%, where every user may create folders before the
// service ever runs: what is found there is judged on handles that do not follow links, and
// anything that is not ours is moved aside (never taken over in place, never written through).
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/fs.h"

namespace brivel::svc {

enum class EntryVerdict {
    Keep,       // ours, with our protection
    Protect,    // ours, gets our protection (an earlier version's folder, the inherited DACL)
    MoveAside,  // a link, a file with other names, or someone else's: renamed away, never used
};

// One of our folders (the data root, logs): a link, a non-folder or a folder owned by anyone but
// SYSTEM, Administrators or the service's account is moved aside whole.
EntryVerdict JudgeFolder(const platform::EntryFacts& facts);
// An entry inside a folder that did not carry our protection: links, files with more than one
// hard link and entries owned by others are moved aside.
EntryVerdict JudgeChild(const platform::EntryFacts& facts);

// The protection an entry of ours gets: the token read-only, other files secret, folders as the root.
platform::Protection ChildProtection(std::string_view name, bool isDir);

// "<name>.untrusted-<yyyymmdd-hhmmss>", the name an entry is moved aside to.
std::string AsideName(std::string_view name, const std::tm& when);
// Whether a name is one we gave something moved aside (such entries are left alone).
bool IsAsideName(std::string_view name);

// Makes `dir` one of our folders: creates it protected, or judges what is there and keeps,
// protects or moves aside. The entries inside are judged when the folder had to be protected, and
// also when `judgeChildren` (the first pass of a process: an earlier pass may have been cut short).
// What was moved aside is added to `notes` (for the service log). An entry inside that can be
// neither vouched for nor moved aside (natively an immutable file; on Windows one another program
// holds without delete sharing) is added to `unusable`, when given, and the folder is secured
// without it; the caller must not use it. Without `unusable` such an entry is an error.
Result<void> SecureFolder(const std::string& dir, const std::tm& now, bool judgeChildren,
                          std::vector<std::string>& notes, std::vector<std::string>* unusable = nullptr);

}  // namespace brivel::svc
