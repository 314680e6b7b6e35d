// Data directory layout of the service.
#include "svc/paths.h"

#include <set>
#include <utility>
#include <vector>

#include "common/keyed_memo.h"
#include "common/mutex.h"
#include "common/path_clean.h"
#include "ipc/contract.h"
#include "platform/fs.h"
#include "platform/locations.h"
#include "platform/system.h"
#include "svc/data_folder.h"

namespace brivel::svc {

std::string ProgramDataDir() {
    return platform::DataRoot();
}
std::string ConfigPath() {
    // Asked for by every status request: joining and cleaning it again each time was a third of
    // that request's work. Kept with the root it was made from, which can change (tests).
    static KeyedMemo* const memo = new KeyedMemo;
    std::string root = ProgramDataDir();
    if (auto known = memo->find(root)) return *known;
    std::string path = JoinPath({root, ipc::kConfigFileName});
    memo->keep(std::move(root), path);
    return path;
}
std::string TokenPath() {
    return JoinPath({ProgramDataDir(), ipc::kTokenFileName});
}
std::string LogDir() {
    return JoinPath({ProgramDataDir(), ipc::kLogFolderName});
}
std::string SvcLogPath() {
    return JoinPath({LogDir(), ipc::kServiceLogName});
}
std::string CoreLogPath() {
    return JoinPath({LogDir(), ipc::kCoreLogName});
}

Result<std::string> SelfPath() {
    auto p = platform::ExecutablePath();
    if (!p) return Fail(p.error());
    return CleanPath(*p);
}

std::string InstallDir() {
    auto p = SelfPath();
    if (!p) return ".";
    return DirName(*p);
}
std::string CoreExePath() {
#ifdef _WIN32
    return JoinPath({InstallDir(), "brivel-core.exe"});
#else
    return JoinPath({InstallDir(), "brivel-core"});
#endif
}
std::string CliExePath() {
#ifdef _WIN32
    return JoinPath({InstallDir(), "brivel-cli.exe"});
#else
    return JoinPath({InstallDir(), "brivel-cli"});
#endif
}

namespace {
Mutex& dirsLock() {
    static Mutex mu;
    return mu;
}
std::vector<std::string>& pendingNotes() REQUIRES(dirsLock()) {
    static std::vector<std::string> notes;
    return notes;
}
std::set<std::string>& unusableEntries() REQUIRES(dirsLock()) {
    static std::set<std::string> entries;
    return entries;
}
}  // namespace

Result<void> EnsureDirs() {
    const std::string root = ProgramDataDir();
    if (auto r = platform::CreateDirectories(DirName(root)); !r) return r;
    const std::tm now = platform::NowLocal().tm;
    MutexLock lock(dirsLock());
    // The first pass of a process judges everything inside too; later ones only the folders.
    static std::set<std::string> judged;
    // A planted folder may shut even SYSTEM out: judging and moving it aside needs backup and
    // restore, which this thread holds for the repair and nobody holds after it.
    const platform::BackupRestoreScope privileged;
    for (const std::string& dir : {root, LogDir()}) {
        std::vector<std::string> unusable;
        auto r = SecureFolder(dir, now, !judged.count(dir), pendingNotes(), &unusable);
        unusableEntries().insert(unusable.begin(), unusable.end());
        if (!r) return r;
        judged.insert(dir);
    }
    return {};
}

bool IsUnusableEntry(const std::string& path) {
    MutexLock lock(dirsLock());
    return unusableEntries().count(path) != 0;
}

void UsableAgain(const std::string& path) {
    MutexLock lock(dirsLock());
    unusableEntries().erase(path);
}

std::vector<std::string> TakeDataFolderNotes() {
    MutexLock lock(dirsLock());
    return std::exchange(pendingNotes(), {});
}

}  // namespace brivel::svc
