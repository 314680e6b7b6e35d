// Files on Windows: protected security descriptors at creation, replace-by-rename, owner checks.
#include "platform/fs.h"
#include "platform/fs_internal.h"
#include "platform/fs_win32_internal.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/retry.h"
#include "common/strings.h"
#include "platform/access_win32.h"
#include "platform/security_win32.h"
#include "platform/system.h"
#include "platform/win32_util.h"

namespace brivel::platform {

Error pathError(std::string_view op, const std::string& path, DWORD code) {
    return Error(std::string(op) + " " + path + ": " + OsErrorText(code), code);
}

win32::UniqueHandle openNoFollow(const std::wstring& path, DWORD access) {
    return win32::UniqueHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

namespace {

using win32::Narrow;
using win32::UniqueHandle;
using win32::UniqueLocal;
using win32::Widen;

// Carries out the file contract through Win32 handles and security descriptors. Errors built by
// pathError carry the Windows code that IsNotFound and IsAlreadyExists test. Protected creation
// turns a Protection into SECURITY_ATTRIBUTES and hands them to the creating call, so the entry
// does not exist with inherited rights even for a moment. ReadOwnFile, TakeOwnFile, OpenAppend and
// ApplyProtection open the entry without following links, let factsOf judge that handle and then
// work through it, so the work lands on the entry judged. One process-wide observer hears of the
// protections applied.
constexpr uint64_t kMaxReadBytes = 256ull * 1024 * 1024;

// Keeps the descriptor alive together with the structure that points to it, so it must outlive the
// create call that uses get(). Without a descriptor get() returns null, and Windows then applies
// what the parent directory hands down.
struct SecurityAttributes {
    UniqueLocal sd;
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    SECURITY_ATTRIBUTES* get() { return sd ? &sa : nullptr; }
};

// The descriptor something we create gets: the protection's, owned by the account that makes it
// (named, not left to the system: see creatorOwnerSddl). An inherited protection names the owner alone.
std::string creationSddl(Protection p) {
    const std::string sddl = ProtectionSddl(p);
    if (sddl.rfind("O:", 0) == 0) return sddl;  // the protection names its own owner
    return security::creatorOwnerSddl() + sddl;
}

Result<void> makeAttributes(const std::string& sddl, SecurityAttributes& out) {
    if (sddl.empty()) return {};
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Widen(sddl).c_str(), SDDL_REVISION_1, &raw, nullptr))
        return Fail(LastOsError());
    out.sd.reset(raw);
    out.sa.lpSecurityDescriptor = raw;
    return {};
}

Result<void> createOne(const std::string& path, SECURITY_ATTRIBUTES* sa) {
    if (CreateDirectoryW(Widen(path).c_str(), sa)) return {};
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS) {
        auto st = Stat(path);
        if (st && st->isDir) return {};
    }
    return Fail(pathError("mkdir", path, err));
}

// Splits off the last element: "C:\a\b" -> "C:\a"; empty when there is no parent to make.
std::string parentOf(const std::string& path) {
    const size_t pos = path.find_last_of("\\/");
    if (pos == std::string::npos || pos == 0) return {};
    std::string parent = path.substr(0, pos);
    // "C:\a" leaves "C:", which names the current directory of that drive and is nothing to
    // create, so the walk up stops here.
    if (parent.size() == 2 && parent[1] == ':') return {};  // drive root
    // A remainder that ends in a separator, as "\\server" leaves "\", is no directory to create
    // either.
    if (EndsWith(parent, "\\") || EndsWith(parent, "/")) return {};
    return parent;
}

Result<EntryFacts> factsOf(HANDLE h, const std::string& path, Protection expected,
                           security::Self owners = security::Self::User) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return Fail(pathError("inspect", path, GetLastError()));
    EntryFacts facts;
    facts.isDir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Junctions, symbolic links and mount points lead elsewhere; compressed, deduplicated or
        // cloud files are reparse points too, but are what they say they are.
        FILE_ATTRIBUTE_TAG_INFO tag{};
        facts.isLink = !GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
                       IsReparseTagNameSurrogate(tag.ReparseTag);
    }
    // Wine shows a Unix symbolic link as a reparse point only through its path, never through a
    // handle, and gives no tag for it. On Windows the handle's tag is the answer: a deduplicated,
    // compressed or cloud file is a reparse point too, and is what it says it is.
    if (const DWORD byPath = RunningUnderWine() ? GetFileAttributesW(Widen(path).c_str()) : INVALID_FILE_ATTRIBUTES;
        byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT))
        facts.isLink = true;
    facts.links = info.nNumberOfLinks;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &sd) != ERROR_SUCCESS) {
        facts.unreadable = true;
        return facts;
    }
    UniqueLocal hold(sd);
    UniqueLocal want;
    if (expected != Protection::Inherited) {
        if (auto d = security::DescriptorFromSddl(ProtectionSddl(expected))) want = std::move(*d);
    }
    const auto judged = security::JudgeDescriptor(sd, want.get(), owners);
    facts.trustedOwner = judged.trustedOwner;
    facts.protectedAs = judged.protectedAs;
    return facts;
}

// A file we read or append to: no link, one name, owned by us (`owners` says who counts as us).
Result<void> checkOwnFile(HANDLE h, const std::string& path, security::Self owners = security::Self::User) {
    auto facts = factsOf(h, path, Protection::Inherited, owners);
    if (!facts) return Fail(facts.error());
    if (facts->isLink || facts->isDir) return Fail(Error("open " + path + ": not a plain file", ERROR_ACCESS_DENIED));
    if (facts->links != 1) return Fail(Error("open " + path + ": has other hard links", ERROR_ACCESS_DENIED));
    if (facts->unreadable || !facts->trustedOwner)
        return Fail(Error("open " + path + ": owned by another account", ERROR_ACCESS_DENIED));
    return {};
}

}  // namespace

bool IsNotFound(const Error& e) {
    // ERROR_PATH_NOT_FOUND means that a directory on the way is missing, so the entry itself
    // cannot exist.
    return e.code == ERROR_FILE_NOT_FOUND || e.code == ERROR_PATH_NOT_FOUND;
}

namespace {

// The reported size is only a first guess. For a 10-byte file the first read fills 10 bytes, the
// buffer grows to 4106, the next read returns 0 and the string is cut back to 10. An empty file
// grows to 4096 at once and ends as an empty string.
Result<std::string> readAll(HANDLE h, const std::string& path) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) return Fail(pathError("read", path, GetLastError()));
    if (static_cast<uint64_t>(size.QuadPart) > kMaxReadBytes) return Fail("read " + path + ": file too large");
    std::string data;
    data.resize(static_cast<size_t>(size.QuadPart));
    size_t off = 0;
    for (;;) {
        if (off == data.size()) data.resize(data.size() + 4096);  // the file may have grown
        DWORD got = 0;
        // ReadFile takes a 32-bit count; pieces of at most 16 MiB (1 << 24) stay within it.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - off, 1 << 24));
        if (!ReadFile(h, data.data() + off, want, &got, nullptr)) return Fail(pathError("read", path, GetLastError()));
        if (got == 0) break;
        off += got;
        // The limit is tested again because the file can grow past the size seen at the start.
        if (off > kMaxReadBytes) return Fail("read " + path + ": file too large");
    }
    data.resize(off);
    return data;
}

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path) {
    UniqueHandle h(CreateFileW(Widen(path).c_str(), access::kFileRead,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return Fail(pathError("open", path, GetLastError()));
    return readAll(h.get(), path);
}

Result<std::string> ReadOwnFile(const std::string& path) {
    UniqueHandle h(CreateFileW(Widen(path).c_str(), access::kFileRead,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return Fail(pathError("open", path, GetLastError()));
    // The handle judged here is also the one read, so exchanging the name in between changes
    // nothing. A link was opened as the link itself and is refused at this point; a directory
    // already failed to open, as FILE_FLAG_BACKUP_SEMANTICS was not given.
    if (auto ok = checkOwnFile(h.get(), path); !ok) return Fail(ok.error());
    return readAll(h.get(), path);
}

Result<std::string> TakeOwnFile(const std::string& path, const std::function<bool(std::string_view)>& expected) {
    UniqueHandle h(CreateFileW(Widen(path).c_str(), access::kFileTake, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return Fail(pathError("open", path, GetLastError()));
    // Handed over by SYSTEM or an administrator, so owned by SYSTEM or the Administrators group,
    // never by this account alone: an elevated administrator's unelevated programs run as that
    // same account and may write where the setup puts the file. (Under Wine every file is the
    // running user's, and that user stands for the administrators.)
    const auto owners = RunningUnderWine() ? security::Self::User : security::Self::None;
    if (auto ok = checkOwnFile(h.get(), path, owners); !ok) return Fail(ok.error());
    auto content = readAll(h.get(), path);
    if (!content) return content;
    if (!expected(*content)) return Fail(Error("open " + path + ": not the expected content", ERROR_INVALID_DATA));
    FILE_DISPOSITION_INFO gone{TRUE};
    if (!SetFileInformationByHandle(h.get(), FileDispositionInfo, &gone, sizeof gone))
        return Fail(pathError("remove", path, GetLastError()));
    return content;
}

Result<std::string> ReadAdminOnlyFile(const std::string& path, size_t maxBytes) {
    UniqueHandle h(CreateFileW(Widen(path).c_str(), access::kSecretFileRead,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return Fail(pathError("open", path, GetLastError()));
    // Not this account alone, as for a setup's file: an administrator's unelevated programs run as
    // the same account. (Under Wine every file is the running user's, who stands for them.)
    const bool wine = RunningUnderWine();
    if (auto ok = checkOwnFile(h.get(), path, wine ? security::Self::User : security::Self::None); !ok)
        return Fail(ok.error());
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (const DWORD err =
            GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &sd);
        err != ERROR_SUCCESS)
        return Fail(pathError("security", path, err));
    UniqueLocal hold(sd);
    if (std::string why; !security::OnlyAdministratorsMayRead(sd, &why, wine))
        return Fail(Error(path + ": not for administrators only: " + why, ERROR_ACCESS_DENIED));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) return Fail(pathError("read", path, GetLastError()));
    if (static_cast<uint64_t>(size.QuadPart) > maxBytes)
        return Fail(Error(path + ": longer than " + std::to_string(maxBytes) + " bytes", ERROR_FILE_TOO_LARGE));
    return readAll(h.get(), path);
}

Result<EntryFacts> InspectEntry(const std::string& path, Protection expected) {
    UniqueHandle h = openNoFollow(Widen(path), access::kEntryInspect);
    if (!h) {
        const DWORD err = GetLastError();
        // Access denied becomes a fact and not an error: the caller gets an entry marked
        // unreadable without a trusted owner, whose isDir and links are mere defaults. Other
        // failures keep their code, so IsNotFound still works on them.
        if (err != ERROR_ACCESS_DENIED) return Fail(pathError("inspect", path, err));
        EntryFacts locked;  // its owner shut us out: not ours
        locked.unreadable = true;
        return locked;
    }
    return factsOf(h.get(), path, expected);
}

Result<std::vector<std::string>> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd{};
    win32::UniqueFind h(FindFirstFileW(Widen(dir + "\\*").c_str(), &fd));
    if (!h) return Fail(pathError("list", dir, GetLastError()));
    do {
        std::string name = Narrow(fd.cFileName);
        if (name != "." && name != "..") names.push_back(std::move(name));
    } while (FindNextFileW(h.get(), &fd));
    const DWORD err = GetLastError();
    h.reset();
    if (err != ERROR_NO_MORE_FILES) return Fail(pathError("list", dir, err));
    std::sort(names.begin(), names.end());
    return names;
}

Result<void> RenameNoReplace(const std::string& from, const std::string& to) {
    // Renamed through a handle to the entry itself: a junction or link is renamed, not its target.
    UniqueHandle h = openNoFollow(Widen(from), access::kEntryMoveAside);
    if (!h) return Fail(pathError("rename", from, GetLastError()));
    const std::wstring wto = Widen(to);
    // The structure ends in a one-character FileName, so the name needs room behind it.
    // FileNameLength counts bytes without the terminator: a name of 6 characters gives 12, while
    // 14 bytes are copied.
    std::vector<char> buf(sizeof(FILE_RENAME_INFO) + (wto.size() + 1) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(wto.size() * sizeof(wchar_t));
    memcpy(info->FileName, wto.c_str(), (wto.size() + 1) * sizeof(wchar_t));
    if (!SetFileInformationByHandle(h.get(), FileRenameInfo, info, static_cast<DWORD>(buf.size()))) {
        const DWORD err = GetLastError();
        return Fail(Error("rename " + from + " " + to + ": " + OsErrorText(err), err));
    }
    return {};
}

Result<void> ApplyProtection(const std::string& path, Protection p) {
    if (p == Protection::Inherited) return {};
    UniqueHandle h = openNoFollow(Widen(path), access::kEntryProtect);
    if (!h) return Fail(pathError("secure", path, GetLastError()));
    auto facts = factsOf(h.get(), path, Protection::Inherited);
    if (!facts) return Fail(facts.error());
    if (facts->isLink || (!facts->isDir && facts->links != 1) || !facts->trustedOwner)
        return Fail(Error("secure " + path + ": not ours", ERROR_ACCESS_DENIED));
    auto sd = security::DescriptorFromSddl(ProtectionSddl(p));
    if (!sd) return Fail(sd.error());
    observeSecurity(path, ProtectionSddl(p));
    // On the handle, and on this entry alone: SetSecurityInfo would also push the inheritable
    // entries down through every child by name, before any of them has been judged. The
    // descriptor's own "protected" flag keeps the parent's entries out.
    if (!SetKernelObjectSecurity(h.get(), DACL_SECURITY_INFORMATION, sd->get()))
        return Fail(pathError("secure", path, GetLastError()));
    return {};
}

Result<FileInfo> Stat(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &fa))
        return Fail(pathError("stat", path, GetLastError()));
    FileInfo info;
    info.isDir = (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.size = (static_cast<uint64_t>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow;
    // FILETIME counts steps of 100 ns, not the nanoseconds of the native build, so compare these
    // values only with others from the same build. The halves are widened before the shift: high 1
    // and low 5 give 4294967301.
    info.modified = static_cast<int64_t>((static_cast<uint64_t>(fa.ftLastWriteTime.dwHighDateTime) << 32) |
                                         fa.ftLastWriteTime.dwLowDateTime);
    info.identity = (static_cast<uint64_t>(fa.ftCreationTime.dwHighDateTime) << 32) | fa.ftCreationTime.dwLowDateTime;
    return info;
}

Result<void> CreateDirectories(const std::string& path) {
    if (path.empty()) return {};
    if (auto st = Stat(path); st && st->isDir) return {};
    if (const std::string parent = parentOf(path); !parent.empty()) {
        if (auto r = CreateDirectories(parent); !r) return r;
    }
    // A null descriptor: directories made on this way, the missing parents of a protected one
    // included, take their access from the directory above them.
    return createOne(path, nullptr);
}

Result<void> CreateProtectedDirectory(const std::string& path, Protection p) {
    if (const std::string parent = parentOf(path); !parent.empty()) {
        if (auto r = CreateDirectories(parent); !r) return r;
    }
    const std::string sddl = creationSddl(p);
    SecurityAttributes attrs;
    if (auto r = makeAttributes(sddl, attrs); !r) return r;
    observeSecurity(path, sddl);
    if (!CreateDirectoryW(Widen(path).c_str(), attrs.get())) return Fail(pathError("mkdir", path, GetLastError()));
    return {};
}

bool IsAlreadyExists(const Error& e) {
    // CreateDirectoryW reports the first code, CreateFileW with CREATE_NEW the second.
    return e.code == ERROR_ALREADY_EXISTS || e.code == ERROR_FILE_EXISTS;
}

BackupRestoreScope::BackupRestoreScope() {
    // A copy of the process's token for this thread alone: what is enabled on it goes with it.
    if (!ImpersonateSelf(SecurityImpersonation)) return;
    impersonating_ = true;
    UniqueHandle token;
    if (!OpenThreadToken(GetCurrentThread(), access::kOwnTokenAdjust, TRUE, token.put())) return;
    bool all = true;
    for (const wchar_t* name : {SE_BACKUP_NAME, SE_RESTORE_NAME}) {
        TOKEN_PRIVILEGES tp{};
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid) ||
            !AdjustTokenPrivileges(token.get(), FALSE, &tp, sizeof tp, nullptr, nullptr) ||
            GetLastError() == ERROR_NOT_ALL_ASSIGNED)
            all = false;
    }
    active_ = all;
}

BackupRestoreScope::~BackupRestoreScope() {
    // A thread that stayed on its copy would go on passing every DACL: it must not go on at all.
    if (impersonating_ && !RevertToSelf()) std::abort();
}

Result<void> WriteNewFile(const std::string& path, std::string_view data, Protection p) {
    const std::wstring wpath = Widen(path);
    if (!DeleteFileW(wpath.c_str())) {
        const DWORD err = GetLastError();
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return Fail(pathError("remove", path, err));
    }
    const std::string sddl = creationSddl(p);
    SecurityAttributes attrs;
    if (auto r = makeAttributes(sddl, attrs); !r) return r;
    observeSecurity(path, sddl);
    // CREATE_NEW: if anything (file, link) appeared at the path since the delete, refuse it.
    UniqueHandle h(CreateFileW(wpath.c_str(), access::kSecretCreate, 0, attrs.get(), CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return Fail(pathError("open", path, GetLastError()));
    size_t off = 0;
    while (off < data.size()) {
        DWORD put = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - off, 1 << 24));
        if (!WriteFile(h.get(), data.data() + off, chunk, &put, nullptr))
            return Fail(pathError("write", path, GetLastError()));
        off += put;
    }
    if (!FlushFileBuffers(h.get())) return Fail(pathError("flush", path, GetLastError()));
    return {};
}

Result<void> RenameReplaceOnce(const std::string& from, const std::string& to) {
    if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = GetLastError();
        return Fail(Error("rename " + from + " " + to + ": " + OsErrorText(err), err));
    }
    return {};
}

Result<void> RenameReplace(const std::string& from, const std::string& to) {
    auto attempt = [&]() -> Result<void> { return RenameReplaceOnce(from, to); };
    // Windows refuses to replace a file that anybody has open, even for reading with every
    // sharing flag: a scanner or indexer that looks at config.json for a moment would otherwise
    // turn a save into "Access denied". Such holds last milliseconds; 1.5 s covers them.
    auto busy = [](const Error& e) { return e.code == ERROR_ACCESS_DENIED || e.code == ERROR_SHARING_VIOLATION; };
    auto pause = [](std::chrono::milliseconds d) { Sleep(static_cast<DWORD>(d.count())); };
    return RetryWhileBusy(attempt, busy, pause, std::chrono::milliseconds(10), std::chrono::milliseconds(1500));
}

Result<void> RemoveFile(const std::string& path) {
    if (!DeleteFileW(Widen(path).c_str())) return Fail(pathError("remove", path, GetLastError()));
    return {};
}

Result<void> CopyToNewFile(const std::string& from, const std::string& to) {
    UniqueHandle in(CreateFileW(Widen(from).c_str(), access::kFileRead,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!in) return Fail(pathError("open", from, GetLastError()));
    if (auto ok = checkOwnFile(in.get(), from); !ok) return Fail(ok.error());
    const std::string sddl = creationSddl(Protection::Inherited);
    SecurityAttributes attrs;
    if (auto r = makeAttributes(sddl, attrs); !r) return r;
    const std::wstring wto = Widen(to);
    UniqueHandle out(CreateFileW(wto.c_str(), access::kSecretCreate, 0, attrs.get(), CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out) return Fail(pathError("open", to, GetLastError()));
    observeSecurity(to, sddl);
    auto copy = [&]() -> Result<void> {
        std::vector<char> buf(1 << 16);
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(in.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
                return Fail(pathError("read", from, GetLastError()));
            if (got == 0) return {};
            for (DWORD off = 0; off < got;) {
                DWORD put = 0;
                if (!WriteFile(out.get(), buf.data() + off, got - off, &put, nullptr) || put == 0)
                    return Fail(pathError("write", to, GetLastError()));
                off += put;
            }
        }
    };
    if (auto r = copy(); !r) {
        out.reset();
        DeleteFileW(wto.c_str());
        return r;
    }
    return {};
}

Result<void> TruncateFile(const std::string& path) {
    UniqueHandle h(CreateFileW(Widen(path).c_str(), access::kLogTruncate,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return Fail(pathError("open", path, GetLastError()));
    if (auto ok = checkOwnFile(h.get(), path); !ok) return Fail(ok.error());
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h.get()))
        return Fail(pathError("truncate", path, GetLastError()));
    return {};
}

Result<bool> HasTrustedOwner(const std::string& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD err = GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                            nullptr, nullptr, nullptr, &sd);
    if (err != ERROR_SUCCESS) return Fail(pathError("security", path, err));
    // owner points into sd, so hold must stay alive until OwnerTrusted has answered.
    UniqueLocal hold(sd);
    return security::OwnerTrusted(owner, security::Self::User);
}

Result<std::string> SecurityDescriptorOf(const std::string& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    const SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    const DWORD err =
        GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr, &sd);
    if (err != ERROR_SUCCESS) return Fail(pathError("security", path, err));
    UniqueLocal hold(sd);
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &text, nullptr))
        return Fail(LastOsError());
    UniqueLocal holdText(text);
    return Narrow(text);
}

std::vector<std::string> ListMatching(const std::string& dir, const std::string& pattern) {
    // Every name is listed and matched here: the system's own matching also looks at short 8.3
    // names and treats ".exe" as "starts with .exe".
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd{};
    win32::UniqueFind h(FindFirstFileW(Widen(dir + "\\*").c_str(), &fd));
    if (!h) return names;
    do {
        std::string name = Narrow(fd.cFileName);
        if (WildcardMatch(pattern, name)) names.push_back(std::move(name));
    } while (FindNextFileW(h.get(), &fd));
    h.reset();
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Owns the handle, already judged by OpenAppend, for as long as the log is open. size asks the
// handle and not the path, so it still describes the same file after a rename.
class WinAppendFile final : public AppendFile {
public:
    explicit WinAppendFile(UniqueHandle h) : h_(std::move(h)) {}
    Result<size_t> write(std::string_view data) override {
        DWORD put = 0;
        if (!WriteFile(h_.get(), data.data(), static_cast<DWORD>(data.size()), &put, nullptr)) {
            return Fail(LastOsError());
        }
        return size_t{put};
    }
    Result<uint64_t> size() override {
        LARGE_INTEGER s{};
        if (!GetFileSizeEx(h_.get(), &s)) return Fail(LastOsError());
        return static_cast<uint64_t>(s.QuadPart);
    }

private:
    UniqueHandle h_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> OpenAppend(const std::string& path) {
    // A log made here is ours by name too; its access list comes from the folder.
    const std::string sddl = creationSddl(Protection::Inherited);
    SecurityAttributes attrs;
    if (auto r = makeAttributes(sddl, attrs); !r) return Fail(r.error());
    UniqueHandle h(CreateFileW(Widen(path).c_str(), access::kLogAppend,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, attrs.get(), OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h && GetLastError() != ERROR_ALREADY_EXISTS) observeSecurity(path, sddl);
    if (!h) return Fail(pathError("open", path, GetLastError()));
    if (auto ok = checkOwnFile(h.get(), path); !ok) return Fail(ok.error());
    return std::unique_ptr<AppendFile>(std::make_unique<WinAppendFile>(std::move(h)));
}

}  // namespace brivel::platform
