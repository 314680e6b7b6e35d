// Files natively: the same contract with POSIX modes standing in for the Windows access lists.
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/path_clean.h"
#include "platform/fs_internal.h"
#include "platform/system.h"

namespace brivel::platform {
namespace {

// Limit for readAll, 268,435,456 bytes. A file of exactly that size still passes; one byte more is
// refused.
constexpr uint64_t kMaxReadBytes = 256ull * 1024 * 1024;

// The errno value goes into the error as its code as well as into the text, because IsNotFound and
// IsAlreadyExists judge by the code. It is passed by value, so building the message cannot change
// it.
Error pathError(std::string_view op, const std::string& path, int code) {
    return Error(std::string(op) + " " + path + ": " + OsErrorText(static_cast<uint32_t>(code)),
                 static_cast<uint32_t>(code));
}

// These are the modes asked for. At creation the process's umask can still take bits away, while
// the chmod in ApplyProtection sets them exactly.
mode_t modeFor(Protection p) {
    switch (p) {
        case Protection::DataRoot: return 0700;
        case Protection::SecretFile: return 0600;
        case Protection::ReadOnlySecret: return 0400;
        case Protection::HandedOver: return 0600;
        case Protection::Inherited: break;
    }
    return 0644;
}

// Succeeds when a directory is already there, for instance one that another process made after the
// caller looked; its mode is then left alone. errno is saved first because Stat may overwrite it,
// and the error should report the mkdir.
Result<void> mkdirOne(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) return {};
    const int err = errno;
    if (err == EEXIST) {
        auto st = Stat(path);
        if (st && st->isDir) return {};
    }
    return Fail(pathError("mkdir", path, err));
}

bool ownerTrusted(uid_t uid) {
    return uid == 0 || uid == ::geteuid();
}

// protectedAs needs an exact match of all permission bits, including set-id and sticky: a folder
// with mode 02700 does not count as DataRoot's 0700. Inherited has no mode of its own to compare
// with, so it never matches.
EntryFacts factsOf(const struct stat& st, Protection expected) {
    EntryFacts facts;
    facts.isDir = S_ISDIR(st.st_mode);
    facts.isLink = S_ISLNK(st.st_mode);
    facts.links = static_cast<uint32_t>(st.st_nlink);
    facts.trustedOwner = ownerTrusted(st.st_uid);
    facts.protectedAs = expected != Protection::Inherited && (st.st_mode & 07777) == modeFor(expected);
    return facts;
}

// A file we read or append to: no link, one name, owned by us (checked on the open descriptor).
Result<void> checkOwnFile(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(pathError("stat", path, errno));
    // Opening for reading also succeeds on folders, FIFOs and devices, so the type is checked
    // here. The checks use the descriptor, so a later rename or replacement of the path cannot
    // change what was judged.
    if (!S_ISREG(st.st_mode)) return Fail(Error("open " + path + ": not a plain file", EACCES));
    // A second name would let the same content be reached from outside the folder. A count of 0,
    // meaning the file was unlinked after it was opened, is refused too.
    if (st.st_nlink != 1) return Fail(Error("open " + path + ": has other hard links", EACCES));
    if (!ownerTrusted(st.st_uid)) return Fail(Error("open " + path + ": owned by another account", EACCES));
    return {};
}

// Gives "/a" for "/a/b", and nothing for "/a" or "a". The empty result is what ends the recursion
// in CreateDirectories.
std::string parentOf(const std::string& path) {
    const size_t pos = path.find_last_of('/');
    if (pos == std::string::npos || pos == 0) return {};
    return path.substr(0, pos);
}

}  // namespace

// ENOTDIR counts as well: when an element on the way is a plain file, nothing can exist beneath
// it.
bool IsNotFound(const Error& e) {
    return e.code == ENOENT || e.code == ENOTDIR;
}

namespace {

// Reads until the end of the file instead of relying on a size taken beforehand, so a file that
// grows meanwhile is still held to the limit. The check follows each block, so data exceeds the
// limit by at most one 64 KiB block.
Result<std::string> readAll(int fd, const std::string& path) {
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(pathError("read", path, errno));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > kMaxReadBytes) return Fail("read " + path + ": file too large");
    }
    return data;
}

// Closes the descriptor at the end of the scope, on every return path. A return value built from
// errno is complete before this destructor runs, so close cannot disturb it. Do not copy one: both
// copies would close the same number.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Follows links and does not look at the owner, unlike ReadOwnFile.
Result<std::string> ReadWholeFile(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return Fail(pathError("open", path, errno));
    return readAll(f.fd, path);
}

Result<std::string> CheckProgramPath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return Fail(pathError("inspect", path, errno));
        // An empty path ends up as the current directory itself, which the loop below then refuses
        // as a folder.
        full = std::string(cwd) + "/" + full;
    }
    // Lexically: ".." never climbs out of a link, as every element is refused if it is one.
    full = CleanPosixPath(full);
    // Holds every prefix of the path: "/usr/bin/x" gives "/", "/usr", "/usr/bin" and "/usr/bin/x",
    // so program is 3 and folder is 2.
    std::vector<std::string> elements{"/"};
    for (size_t at = 1; at < full.size();) {
        size_t end = full.find('/', at);
        if (end == std::string::npos) end = full.size();
        // The first element below the root is joined to an empty string, as joining it to "/"
        // would give "//usr".
        elements.push_back((elements.size() == 1 ? "" : elements.back()) + "/" + full.substr(at, end - at));
        at = end + 1;
    }
    // Only "/" was left. Returning here also keeps folder, which is program minus one, from going
    // below zero.
    if (elements.size() < 2) return Fail(Error(path + ": no program in the path", EINVAL));
    const size_t program = elements.size() - 1, folder = program - 1;
    for (size_t i = 0; i < elements.size(); ++i) {
        const std::string& e = elements[i];
        auto refuse = [&](const std::string& why) { return Fail(Error(e + ": " + why, EACCES)); };
        struct stat st {};
        // lstat describes a link itself, where stat would describe its target and hide the link
        // from the next check.
        if (::lstat(e.c_str(), &st) != 0) {
            const int err = errno;
            return Fail(Error(e + ": " + OsErrorText(static_cast<uint32_t>(err)), static_cast<uint32_t>(err)));
        }
        if (S_ISLNK(st.st_mode)) return refuse("a symbolic link that leads elsewhere");
        if (i == program ? S_ISDIR(st.st_mode) : !S_ISDIR(st.st_mode))
            return refuse(i == program ? "a folder, not a program" : "not a folder");
        if (!ownerTrusted(st.st_uid)) return refuse("owner uid " + std::to_string(st.st_uid));
        // Above the program's folder only renaming and removing matter, which a sticky folder
        // allows only to an entry's owner (each element's owner is judged in its turn).
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // Mode 1777, as /tmp usually has, passes for a folder higher up, but is refused for the
        // program's own folder, where others could add files. The program itself may not be
        // writable by group or others either.
        if (othersWrite && (i >= folder || !(st.st_mode & S_ISVTX))) {
            char mode[16];
            snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            return refuse(std::string("others may change it (mode ") + mode + ")");
        }
    }
    return full;
}

Result<std::string> ReadOwnFile(const std::string& path) {
    // O_NONBLOCK: a planted FIFO must not hold the reader.
    Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) return Fail(pathError("open", path, errno));
    if (auto ok = checkOwnFile(f.fd, path); !ok) return Fail(ok.error());
    return readAll(f.fd, path);
}

Result<std::string> TakeOwnFile(const std::string& path, const std::function<bool(std::string_view)>& expected) {
    // Natively (tests) the name is removed after the checks on the open file; Windows removes it
    // through the handle itself.
    auto content = ReadOwnFile(path);
    // Nothing is removed until the file has passed both the ownership checks and the caller's test
    // of its content; a refused file stays in place.
    if (!content) return content;
    if (!expected(*content)) return Fail(Error("open " + path + ": not the expected content", EINVAL));
    if (::unlink(path.c_str()) != 0) return Fail(pathError("remove", path, errno));
    return content;
}

Result<std::string> ReadAdminOnlyFile(const std::string& path, size_t maxBytes) {
    Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) return Fail(pathError("open", path, errno));
    if (auto ok = checkOwnFile(f.fd, path); !ok) return Fail(ok.error());
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return Fail(pathError("stat", path, errno));
    // The mask covers all group and other bits: 0600 and 0400 pass, while 0640 leaves 040 and is
    // refused.
    if ((st.st_mode & 077) != 0)
        return Fail(Error(path + ": not for administrators only: group or others may use it", EACCES));
    // Checked before reading, so an oversized file is refused without loading it. Exactly maxBytes
    // is allowed.
    if (static_cast<uint64_t>(st.st_size) > maxBytes)
        return Fail(Error(path + ": longer than " + std::to_string(maxBytes) + " bytes", EFBIG));
    return readAll(f.fd, path);
}

Result<void> WriteNewFileNoLinks(const std::string& path, std::string_view data, Protection p) {
    // Every folder on the way, from "/", must be a folder and no link.
    const size_t slash = path.find_last_of('/');
    // The path must start at the root and have a name after its last slash, so "f" and "/a/" are
    // both refused.
    if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 == path.size())
        return Fail(Error(path + ": not a full path of a file", EINVAL));
    // O_NOFOLLOW in the open below guards only the last element, so the folders are looked at one
    // by one. For "/a/b/f" the last slash is at 4, and the loop stops at 2 for "/a" and at 4 for
    // "/a/b". For "/f" it does not run.
    for (size_t at = 1; at <= slash; ++at) {
        if (at != slash && path[at] != '/') continue;
        const std::string folder = path.substr(0, at == 0 ? 1 : at);
        struct stat st {};
        if (::lstat(folder.empty() ? "/" : folder.c_str(), &st) != 0) return Fail(pathError("inspect", folder, errno));
        if (S_ISLNK(st.st_mode))
            return Fail(Error(folder + ": a link (junction, symbolic link or mount point)", ELOOP));
        if (!S_ISDIR(st.st_mode)) return Fail(Error(folder + ": not a folder", ENOTDIR));
    }
    const mode_t mode = p == Protection::Inherited ? 0644 : 0600;
    // With O_EXCL the open fails if anything has this name, even a link that leads nowhere.
    Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
    if (f.fd < 0) return Fail(pathError("create", path, errno));
    size_t off = 0;
    while (off < data.size()) {
        const ssize_t n = ::write(f.fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(pathError("write", path, errno));
        }
        // write may take fewer bytes than it was given; the loop goes on from where it stopped.
        off += static_cast<size_t>(n);
    }
    if (::fsync(f.fd) != 0) return Fail(pathError("flush", path, errno));
    return {};
}

Result<EntryFacts> InspectEntry(const std::string& path, Protection expected) {
    struct stat st {};
    // lstat, so a link is reported as a link. The error keeps errno as its code, which lets the
    // caller tell a missing entry with IsNotFound.
    if (::lstat(path.c_str(), &st) != 0) return Fail(pathError("inspect", path, errno));
    return factsOf(st, expected);
}

Result<std::vector<std::string>> ListNames(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return Fail(pathError("list", dir, errno));
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    // readdir promises no order, so the names are sorted to keep the result the same from call to
    // call.
    std::sort(names.begin(), names.end());
    return names;
}

Result<void> RenameNoReplace(const std::string& from, const std::string& to) {
    // link() + unlink() would not move directories; renameat2 with RENAME_NOREPLACE does both.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // An existing target gives EEXIST, which IsAlreadyExists recognises from the code kept
        // here.
        const int err = errno;
        return Fail(Error("rename " + from + " " + to + ": " + OsErrorText(static_cast<uint32_t>(err)),
                          static_cast<uint32_t>(err)));
    }
    return {};
}

Result<FileInfo> Stat(const std::string& path) {
    struct stat st {};
    // Follows links: the facts are those of the target, and a link that leads nowhere is an error.
    if (::stat(path.c_str(), &st) != 0) return Fail(pathError("stat", path, errno));
    FileInfo info;
    info.isDir = S_ISDIR(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    // Nanoseconds since the epoch in one number: 5 seconds and 7 nanoseconds become 5000000007.
    info.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    info.identity = static_cast<uint64_t>(st.st_ino);
    return info;
}

// Works upwards to the first folder that exists, then creates downwards. With only "/a" present,
// "/a/b/c" first recurses for "/a/b", which finds "/a" and makes "/a/b"; then "c" is made.
// Existing folders keep their modes.
Result<void> CreateDirectories(const std::string& path) {
    if (path.empty()) return {};
    if (auto st = Stat(path); st && st->isDir) return {};
    if (const std::string parent = parentOf(path); !parent.empty()) {
        if (auto r = CreateDirectories(parent); !r) return r;
    }
    return mkdirOne(path, 0755);
}

Result<void> CreateProtectedDirectory(const std::string& path, Protection p) {
    if (const std::string parent = parentOf(path); !parent.empty()) {
        if (auto r = CreateDirectories(parent); !r) return r;
    }
    // The observer is told before the attempt, so it also hears of a directory that then cannot be
    // made.
    observeSecurity(path, ProtectionSddl(p));
    // Calls mkdir directly, not mkdirOne, which would accept a folder that is already there; here
    // EEXIST has to reach the caller. The mode is part of the call, so the folder never exists
    // with wider access.
    if (::mkdir(path.c_str(), modeFor(p)) != 0) return Fail(pathError("mkdir", path, errno));
    return {};
}

bool IsAlreadyExists(const Error& e) {
    return e.code == EEXIST;
}

BackupRestoreScope::BackupRestoreScope() {
    active_ = ::geteuid() == 0;  // root reads, protects and renames regardless of modes
}

BackupRestoreScope::~BackupRestoreScope() = default;

Result<void> WriteNewFile(const std::string& path, std::string_view data, Protection p) {
    // Removes the name, not what a link points to. Having nothing to remove is the normal case for
    // a new file.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail(pathError("remove", path, errno));
    observeSecurity(path, ProtectionSddl(p));
    // If something takes the name after the unlink, O_EXCL makes this fail rather than write into
    // it. ReadOnlySecret's 0400 does not hinder the writing below, as the mode is applied to later
    // opens and not to the creating descriptor.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modeFor(p));
    if (fd < 0) return Fail(pathError("open", path, errno));
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may set errno itself.
            const int err = errno;
            ::close(fd);
            return Fail(pathError("write", path, err));
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    // Brings out write errors that the system had put off, so success means the content was
    // flushed.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(pathError("flush", path, err));
    }
    ::close(fd);
    return {};
}

Result<void> ApplyProtection(const std::string& path, Protection p) {
    if (p == Protection::Inherited) return {};
    // O_PATH reads what the entry is without opening a file's content (or following a link);
    // the mode is then set through /proc on that very descriptor.
    Fd f{::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    if (f.fd < 0) return Fail(pathError("secure", path, errno));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return Fail(pathError("secure", path, errno));
    // Folders are exempt from the link count because their subfolders raise it on many file
    // systems.
    if (S_ISLNK(st.st_mode) || (!S_ISDIR(st.st_mode) && st.st_nlink != 1) || !ownerTrusted(st.st_uid))
        return Fail(Error("secure " + path + ": not ours", EACCES));
    observeSecurity(path, ProtectionSddl(p));
    // fchmod does not accept an O_PATH descriptor, so chmod goes through this name, which leads to
    // the entry already checked even if the path has changed since.
    const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
    if (::chmod(self.c_str(), modeFor(p)) != 0) return Fail(pathError("chmod", path, errno));
    return {};
}

Result<void> RenameReplace(const std::string& from, const std::string& to) {
    // rename swaps the target in one step, so readers see either the old file or the new one. Both
    // paths must be on the same file system, otherwise it fails with EXDEV.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        return Fail(Error("rename " + from + " " + to + ": " + OsErrorText(static_cast<uint32_t>(err)),
                          static_cast<uint32_t>(err)));
    }
    return {};
}

// RenameReplace makes a single attempt natively and never waits, so the two are the same here.
Result<void> RenameReplaceOnce(const std::string& from, const std::string& to) {
    return RenameReplace(from, to);
}

Result<void> RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return Fail(pathError("remove", path, errno));
    return {};
}

Result<void> CopyToNewFile(const std::string& from, const std::string& to) {
    Fd in{::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) return Fail(pathError("open", from, errno));
    if (auto ok = checkOwnFile(in.fd, from); !ok) return Fail(ok.error());
    // A file already at the target makes this fail and return before the clean-up below, so only a
    // file created here is ever unlinked.
    Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) return Fail(pathError("open", to, errno));
    auto copy = [&]() -> Result<void> {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(in.fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Fail(pathError("read", from, errno));
            }
            if (n == 0) return {};
            for (ssize_t off = 0; off < n;) {
                const ssize_t put = ::write(out.fd, buf + off, static_cast<size_t>(n - off));
                if (put < 0 && errno == EINTR) continue;
                // A write that takes nothing without setting an error is reported as a full disk;
                // carrying on could loop forever.
                if (put <= 0) return Fail(pathError("write", to, put < 0 ? errno : ENOSPC));
                off += put;
            }
        }
    };
    if (auto r = copy(); !r) {
        ::unlink(to.c_str());
        return r;
    }
    return {};
}

Result<void> TruncateFile(const std::string& path) {
    // Opened without O_TRUNC, which would empty the file before checkOwnFile had judged it.
    Fd f{::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) return Fail(pathError("open", path, errno));
    if (auto ok = checkOwnFile(f.fd, path); !ok) return Fail(ok.error());
    if (::ftruncate(f.fd, 0) != 0) return Fail(pathError("truncate", path, errno));
    return {};
}

Result<bool> HasTrustedOwner(const std::string& path) {
    struct stat st {};
    // For a link this judges the owner of the link, not of its target.
    if (::lstat(path.c_str(), &st) != 0) return Fail(pathError("stat", path, errno));
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

Result<std::string> SecurityDescriptorOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Fail(pathError("stat", path, errno));
    char buf[32];
    // Natively the text is the mode, such as "mode:0600", in place of SDDL.
    snprintf(buf, sizeof buf, "mode:%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string(buf);
}

std::vector<std::string> ListMatching(const std::string& dir, const std::string& pattern) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    // A folder that cannot be opened gives an empty list; ListNames reports the error instead.
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        if (WildcardMatch(pattern, e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Takes over a descriptor that OpenAppend has already checked, and closes it when destroyed.
class PosixAppendFile final : public AppendFile {
public:
    explicit PosixAppendFile(int fd) : fd_(fd) {}
    ~PosixAppendFile() override { ::close(fd_); }
    Result<size_t> write(std::string_view data) override {
        // One call, without a loop: the count returned can be smaller than data, and the caller
        // has to deal with the rest. O_APPEND puts each write at the current end, even after
        // TruncateFile has emptied the file.
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) return Fail(LastOsError());
        return static_cast<size_t>(n);
    }
    Result<uint64_t> size() override {
        struct stat st {};
        // Asked of the system each time, so it also reflects what others appended or truncated.
        if (::fstat(fd_, &st) != 0) return Fail(LastOsError());
        return static_cast<uint64_t>(st.st_size);
    }

private:
    int fd_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> OpenAppend(const std::string& path) {
    // The mode matters only when the file is created; an existing one keeps its own. A new file
    // belongs to this account and has one link, so it passes the same check as an old one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(pathError("open", path, errno));
    // No object owns the descriptor yet, so a refusal has to close it by hand.
    if (auto ok = checkOwnFile(fd, path); !ok) {
        ::close(fd);
        return Fail(ok.error());
    }
    return std::unique_ptr<AppendFile>(std::make_unique<PosixAppendFile>(fd));
}

}  // namespace brivel::platform
