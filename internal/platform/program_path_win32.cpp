// Judging the path a program SYSTEM runs is to come from: every element read without following
// links, each folder's descriptor judged, the path the system resolves it to; and, by the same
// reading of each folder, a file SYSTEM writes where another account says.
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/access_win32.h"
#include "platform/fs.h"
#include "platform/fs_win32_internal.h"
#include "platform/security_win32.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "platform/wine_host_win32.h"

namespace brivel::platform {

using win32::Narrow;
using win32::UniqueHandle;
using win32::UniqueLocal;
using win32::Widen;

namespace {

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// "C:\a" for "C:\a\b", "C:\" for "C:\a"; paths in drive-letter form.
std::wstring folderOf(const std::wstring& path) {
    const size_t pos = path.find_last_of(L'\\');
    if (pos == std::wstring::npos) return {};
    return path.substr(0, pos <= 2 ? 3 : pos);
}

bool isDriveForm(const std::wstring& path) {
    return path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// What the system resolves the handle's path to, in drive-letter form; empty when it gives none
// in that form (a network share).
std::wstring finalPathOf(HANDLE h) {
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= buf.size()) {
        buf.assign(n, L'\0');
        n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n >= buf.size()) return {};
    }
    buf.resize(n);
    if (buf.rfind(L"\\\\?\\", 0) == 0) buf.erase(0, 4);
    return isDriveForm(buf) ? buf : std::wstring();
}

// One element of a program's path, opened without following links. `folder` is what the element
// before it resolved to; on return `resolved` is what this one resolves to.
security::PathElement inspectPathElement(const std::wstring& path, const std::wstring& folder, bool root,
                                         std::vector<UniqueLocal>& descriptors, std::wstring& resolved) {
    security::PathElement e;
    e.path = Narrow(path);
    resolved = path;
    auto unreadable = [&e](std::string why) {
        e.unreadable = std::move(why);
        return e;
    };
    UniqueHandle h = openNoFollow(path, access::kEntryInspect);
    if (!h) return unreadable(OsErrorText(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) return unreadable(OsErrorText(GetLastError()));
    e.isDir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A drive's root is the volume itself, never a link; Wine shows Z:\ as one (its prefix keeps
    // each drive as a Unix link).
    if (!root && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        e.isLink = !GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
                   IsReparseTagNameSurrogate(tag.ReparseTag);
    }
    // Wine shows a Unix link to a folder as a reparse point only through its path (with no tag), and
    // a link to a file not at all: under Wine ask the path, and the Unix file system itself. On
    // Windows the handle's tag above is the answer (deduplicated or cloud files are reparse points
    // that are what they say they are).
    if (const DWORD byPath = RunningUnderWine() ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
        !root && byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT))
        e.isLink = true;
    if (auto host = wine::unixFactsOf(path, root)) {
        e.isLink = e.isLink || (!root && host->isLink);
        e.sticky = host->isDir && host->sticky;
        e.foreignUnixOwner = !host->ownerTrusted;
        e.unixOwner = host->owner;
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (const DWORD err =
            GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &sd);
        err != ERROR_SUCCESS)
        return unreadable("security: " + OsErrorText(err));
    descriptors.emplace_back(sd);
    e.sd = sd;
    const std::wstring finalPath = finalPathOf(h.get());
    if (finalPath.empty()) return unreadable("not on a local drive");
    // Whatever the attributes said: an element that resolves outside the folder before it, or a
    // root that is not a drive's own (a substituted drive), was reached through a link.
    if (root ? !sameIgnoringCase(finalPath, path.substr(0, 3)) : !sameIgnoringCase(folderOf(finalPath), folder))
        e.isLink = true;
    resolved = finalPath;
    return e;
}

}  // namespace

Result<std::string> CheckProgramPath(const std::string& path) {
    const std::wstring typed = Widen(path);
    const DWORD need = GetFullPathNameW(typed.c_str(), 0, nullptr, nullptr);
    std::wstring full(need, L'\0');
    const DWORD got = need ? GetFullPathNameW(typed.c_str(), need, full.data(), nullptr) : 0;
    if (got == 0 || got >= need) return Fail(pathError("inspect", path, GetLastError()));
    full.resize(got);
    if (full.rfind(L"\\\\?\\", 0) == 0) full.erase(0, 4);
    if (!isDriveForm(full)) return Fail(Error(path + ": not on a local drive", ERROR_BAD_PATHNAME));

    std::vector<UniqueLocal> descriptors;
    std::vector<security::PathElement> elements;
    std::wstring current;
    elements.push_back(inspectPathElement(full.substr(0, 3), {}, true, descriptors, current));
    size_t at = 3;
    while (at < full.size()) {
        size_t end = full.find(L'\\', at);
        if (end == std::wstring::npos) end = full.size();
        if (end > at) {
            const std::wstring next = current + (current.back() == L'\\' ? L"" : L"\\") + full.substr(at, end - at);
            std::wstring resolved;
            elements.push_back(inspectPathElement(next, current, false, descriptors, resolved));
            current = std::move(resolved);
        }
        at = end + 1;
    }
    // Wine has no accounts: every file is the running user's, and every program runs as that
    // user, as an administrator. There that user stands for the administrators.
    if (auto judged = security::judgeProgramPath(elements, RunningUnderWine()); !judged) return Fail(judged.error());
    return Narrow(current);
}

Result<void> WriteNewFileNoLinks(const std::string& path, std::string_view data, Protection p) {
    const std::wstring typed = Widen(path);
    const DWORD need = GetFullPathNameW(typed.c_str(), 0, nullptr, nullptr);
    std::wstring full(need, L'\0');
    const DWORD got = need ? GetFullPathNameW(typed.c_str(), need, full.data(), nullptr) : 0;
    if (got == 0 || got >= need) return Fail(pathError("write", path, GetLastError()));
    full.resize(got);
    if (full.rfind(L"\\\\?\\", 0) == 0) full.erase(0, 4);
    if (!isDriveForm(full)) return Fail(Error(path + ": not on a local drive", ERROR_BAD_PATHNAME));
    const size_t slash = full.find_last_of(L'\\');
    const std::wstring name = full.substr(slash + 1);
    if (slash < 2 || name.empty()) return Fail(Error(path + ": no file name", ERROR_BAD_PATHNAME));

    // The folders, root first, as CheckProgramPath reads them; only links are judged here.
    std::vector<UniqueLocal> descriptors;
    std::wstring current;
    auto refuse = [&](const security::PathElement& e) -> std::optional<Error> {
        if (!e.unreadable.empty()) return Error(e.path + ": " + e.unreadable, ERROR_ACCESS_DENIED);
        if (e.isLink) return Error(e.path + ": a link (junction, symbolic link or mount point)", ERROR_ACCESS_DENIED);
        if (!e.isDir) return Error(e.path + ": not a folder", ERROR_DIRECTORY);
        return std::nullopt;
    };
    if (auto bad = refuse(inspectPathElement(full.substr(0, 3), {}, true, descriptors, current))) return Fail(*bad);
    for (size_t at = 3; at < slash;) {
        size_t end = full.find(L'\\', at);
        if (end == std::wstring::npos || end > slash) end = slash;
        if (end > at) {
            const std::wstring next = current + (current.back() == L'\\' ? L"" : L"\\") + full.substr(at, end - at);
            std::wstring resolved;
            if (auto bad = refuse(inspectPathElement(next, current, false, descriptors, resolved))) return Fail(*bad);
            current = std::move(resolved);
        }
        at = end + 1;
    }
    const std::wstring target = current + (current.back() == L'\\' ? L"" : L"\\") + name;

    std::string sddl = ProtectionSddl(p);
    if (!sddl.empty() && sddl.rfind("O:", 0) != 0) sddl = security::creatorOwnerSddl() + sddl;
    UniqueLocal sd;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    if (!sddl.empty()) {
        auto made = security::DescriptorFromSddl(sddl);
        if (!made) return Fail(made.error());
        sd = std::move(*made);
        sa.lpSecurityDescriptor = sd.get();
    }
    UniqueHandle h(CreateFileW(target.c_str(), access::kReportCreate, 0, sd ? &sa : nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return Fail(pathError("create", path, GetLastError()));
    auto takeBack = [&h]() {
        FILE_DISPOSITION_INFO gone{TRUE};
        // The caller fails in any case; a file left behind is judged again on the next try.
        (void)SetFileInformationByHandle(h.get(), FileDispositionInfo, &gone, sizeof gone);
    };
    // A folder swapped for a link between the look and the create: the file is not where it was asked.
    if (const std::wstring landed = finalPathOf(h.get()); !sameIgnoringCase(landed, target)) {
        takeBack();
        return Fail(Error(path + ": made elsewhere (" + Narrow(landed) + ")", ERROR_ACCESS_DENIED));
    }
    size_t off = 0;
    while (off < data.size()) {
        DWORD put = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - off, 1 << 24));
        if (!WriteFile(h.get(), data.data() + off, chunk, &put, nullptr)) {
            const DWORD err = GetLastError();
            takeBack();
            return Fail(pathError("write", path, err));
        }
        off += put;
    }
    if (!FlushFileBuffers(h.get())) return Fail(pathError("flush", path, GetLastError()));
    return {};
}

}  // namespace brivel::platform
