// Files and directories, including the protected ones that hold the secret and the token.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brivel::platform {

// True for "file or directory does not exist" errors from this layer.
bool IsNotFound(const Error& e);

Result<std::string> ReadWholeFile(const std::string& path);

struct FileInfo {
    bool isDir = false;
    uint64_t size = 0;
    // Together with the size these tell whether a file changed or was replaced since last seen:
    // last write time, and creation time (Windows) or inode (natively).
    int64_t modified = 0;
    uint64_t identity = 0;
    bool operator==(const FileInfo&) const = default;
};
Result<FileInfo> Stat(const std::string& path);

// Directories with the default, inherited access list.
Result<void> CreateDirectories(const std::string& path);

// Who may use a file or directory that the service creates.
enum class Protection {
    Inherited,       // whatever the parent directory hands down
    DataRoot,        // directory: SYSTEM and Administrators full, inherited; protected
    SecretFile,      // SYSTEM and Administrators only, nothing inherited
    ReadOnlySecret,  // SYSTEM and Administrators may read, nobody may write; nothing inherited
    HandedOver       // SecretFile owned by the Administrators group, whichever administrator (or SYSTEM)
                     // made it: a setup's file for the service program, which trusts no single account
};

// The security descriptor (SDDL) that a protection stands for on Windows.
std::string ProtectionSddl(Protection p);

// Creates a directory anew (its parents as needed) with the protection in force from the start.
// Whatever is already there is an error (IsAlreadyExists): it is the caller's to judge, never
// taken for one made here.
Result<void> CreateProtectedDirectory(const std::string& path, Protection p);
bool IsAlreadyExists(const Error& e);

// While it lives, lets the calling thread open what it inspects, protects and moves aside whatever
// its DACL says: the backup and restore privileges (held by SYSTEM and administrators), enabled on a
// copy of the process's token that only this thread uses. Every other thread, and this one after the
// scope, goes on with neither enabled, so no other open of the service's can pass a DACL that way.
// active() is false when the account holds neither (a test run as a user).
class BackupRestoreScope {
public:
    BackupRestoreScope();
    ~BackupRestoreScope();
    BackupRestoreScope(const BackupRestoreScope&) = delete;
    BackupRestoreScope& operator=(const BackupRestoreScope&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    [[maybe_unused]] bool impersonating_ = false;  // only the Windows build impersonates
};

// Creates path anew (an existing file or link there is removed first, never written through) with
// its protection in force from the start, writes data through the creating handle and flushes it.
Result<void> WriteNewFile(const std::string& path, std::string_view data, Protection p);

// Replaces `to` with `from` in one step. On Windows a file that another program has open is
// tried again for up to 1.5 s (such holds are usually a scanner's moment).
Result<void> RenameReplace(const std::string& from, const std::string& to);
// The same, tried once: for a caller that must never wait (the logs, written under other locks).
Result<void> RenameReplaceOnce(const std::string& from, const std::string& to);
Result<void> RemoveFile(const std::string& path);

// Copies a file of ours (judged as ReadOwnFile judges it) to `to`, which is created anew with the
// protection its folder hands down and must not exist. Reads through whatever another program's
// hold allows (it shares reading and writing, maybe not deleting). A failed copy leaves nothing at `to`.
Result<void> CopyToNewFile(const std::string& from, const std::string& to);
// Empties a file of ours in place (judged as ReadOwnFile judges it): what a log rotation does to a
// file another program holds, which can be neither renamed nor removed then.
Result<void> TruncateFile(const std::string& path);

// Owner of the file is SYSTEM, Administrators or the account this process runs as.
Result<bool> HasTrustedOwner(const std::string& path);

// What an entry of a protected folder is, read from a handle opened without following links
// (reparse points natively: symbolic links).
struct EntryFacts {
    bool isDir = false;
    bool isLink = false;        // a reparse point: junction, symbolic link, mount point
    uint32_t links = 1;         // hard links (files)
    bool trustedOwner = false;  // SYSTEM, Administrators or the account this process runs as
    bool protectedAs = false;   // carries exactly the protection asked about
    bool unreadable = false;    // its security could not be read: judged as not ours
};
// Not-found errors (IsNotFound) when nothing is there.
Result<EntryFacts> InspectEntry(const std::string& path, Protection expected);

// Names in a directory (no "." or ".."), in ascending byte order.
Result<std::vector<std::string>> ListNames(const std::string& dir);

// Renames an entry within its volume without following it (a link is renamed, not its target);
// never replaces an existing entry.
Result<void> RenameNoReplace(const std::string& from, const std::string& to);

// Puts a protection on an existing entry (owner keeps it, access list replaced, nothing inherited)
// through a handle opened without following links, after checking on that handle that it is no
// link, a file has one hard link, and the owner is trusted.
Result<void> ApplyProtection(const std::string& path, Protection p);

// Whether SYSTEM may run the program at `path`: every element from the drive's root (natively
// "/") down is read without following links, and none may be a link; the folders above the
// program's folder must be owned by SYSTEM, Administrators or TrustedInstaller (natively: root or
// this account) and let nobody else rename, delete or re-permission them or what they hold (a
// sticky folder natively, and under Wine, only what one owns); the program's folder and the
// program itself are owned by those and let nobody else add, replace, delete or re-permission
// anything, on them or in what they hand down. Returns the path the system resolves it to (the
// drive-letter form on Windows), which is the one to run; the error names the element that fails
// and why.
Result<std::string> CheckProgramPath(const std::string& path);

// Reads a file of ours: opened without following links and refused unless, on that handle, it is a
// plain file with one hard link whose owner is SYSTEM, Administrators or this account.
Result<std::string> ReadOwnFile(const std::string& path);
// A file handed over by SYSTEM or an administrator (a setup's preset), read and removed: judged as
// ReadOwnFile judges, except that on Windows only SYSTEM or the Administrators group may own it (not
// this account: an elevated administrator's unelevated programs run as the same account). The file
// is removed through the handle it was judged on, and only when its content is what the caller
// expects: a file that is refused stays where it is, nothing is removed by its path, and a path that
// leads somewhere unexpected removes nothing there.
Result<std::string> TakeOwnFile(const std::string& path, const std::function<bool(std::string_view)>& expected);

// A secret an administrator keeps for the service in a file of its own (an organisation's
// SecretFile): opened without following links and refused unless, on that handle, it is a plain
// file with one hard link, owned by SYSTEM or the Administrators group (natively: root or this
// account), that nobody else may read, write or re-permission (natively: no group or other bits),
// and at most maxBytes long. The error says which of these failed.
Result<std::string> ReadAdminOnlyFile(const std::string& path, size_t maxBytes);

// Writes a file where another account says, for a program that runs as SYSTEM (BrivelSvc --report
// for a management tool): every folder from the drive's root down to the file's is read without
// following links and none may be one (a junction placed by a user would lead SYSTEM's write into a
// folder of the system's); the file is made new (an existing file, or a link in its place, is
// refused, never written through or replaced) with the protection in force from the start; and the
// path the open handle resolves to must be the one asked for, or the file is removed through that
// handle. The error says which of these failed.
Result<void> WriteNewFileNoLinks(const std::string& path, std::string_view data, Protection p);

// The security descriptor of a file or directory as SDDL (owner, group, DACL), for diagnostics and tests.
Result<std::string> SecurityDescriptorOf(const std::string& path);

// '*' matches any run of characters within a name; everything else matches itself (case-sensitive).
bool WildcardMatch(std::string_view pattern, std::string_view name);
// Names in dir matching the pattern, in ascending byte order.
std::vector<std::string> ListMatching(const std::string& dir, const std::string& pattern);

// Test seam: told the path and descriptor each time a protected file or directory is created or
// given its protection (Wine stores no file security, so tests look here).
using SecurityObserver = std::function<void(const std::string& path, const std::string& sddl)>;
void SetSecurityObserver(SecurityObserver observer);

// An append-only file that stays open (the service logs). Like ReadOwnFile, an existing file is
// opened without following links and refused unless it is a plain file of ours with one link.
class AppendFile {
public:
    virtual ~AppendFile() = default;
    virtual Result<size_t> write(std::string_view data) = 0;
    virtual Result<uint64_t> size() = 0;
};
Result<std::unique_ptr<AppendFile>> OpenAppend(const std::string& path);

}  // namespace brivel::platform
