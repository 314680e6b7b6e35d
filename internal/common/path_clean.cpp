// Path cleaning for both path styles; the Windows form is tested natively too.
#include "common/path_clean.h"

#include <vector>

#include "common/strings.h"

namespace brivel {
namespace {

// Resolves the elements on a stack: "a/./b//../c" pushes a and b, pops b at "..", pushes c and
// gives "a/c". Repeated and trailing separators yield empty parts, which vanish.
std::string cleanElements(std::string_view rest, char sep, bool rooted) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find(sep, i);
        if (j == std::string_view::npos) j = rest.size();
        const std::string_view part = rest.substr(i, j - i);
        if (part.empty() || part == ".") {
            // skip
        } else if (part == "..") {
            // A kept ".." must not be popped by the next one, or "../.." would cancel out to ".".
            // When rooted, ".." at the top is dropped, so "/../a" becomes "/a".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);  // a relative path may climb above its start
            }
        } else {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = rooted ? std::string(1, sep) : std::string();
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += sep;
        out += parts[k];
    }
    // Everything cancelled out, as in "a/..", or the input was empty.
    if (out.empty()) out = ".";
    return out;
}

}  // namespace

std::string CleanWindowsPath(std::string_view path) {
    std::string p(path);
    for (char& c : p) {
        if (c == '/') c = '\\';
    }
    std::string volume;
    std::string_view rest = p;
    // The volume is split off so that ".." cannot remove it: "C:\..\x" cleans to "C:\x", while
    // "C:..\x" has an unrooted rest and keeps its "..".
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        volume = p.substr(0, 2);
        rest.remove_prefix(2);
    } else if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        // \\server\share is the volume of a UNC path.
        size_t server = p.find('\\', 2);
        if (server != std::string::npos) {
            size_t share = p.find('\\', server + 1);
            if (share == std::string::npos) share = p.size();
            volume = p.substr(0, share);
            rest.remove_prefix(share);
        }
    }
    const bool rooted = !rest.empty() && rest[0] == '\\';
    std::string cleaned = cleanElements(rest, '\\', rooted);
    if (!volume.empty() && cleaned == "." && rest.empty()) return volume + ".";
    if (!volume.empty() && volume.size() > 2 && cleaned == "\\") return volume + "\\";
    return volume + cleaned;
}

std::string CleanPosixPath(std::string_view path) {
    const bool rooted = !path.empty() && path[0] == '/';
    return cleanElements(path, '/', rooted);
}

std::string CleanPath(std::string_view path) {
#ifdef _WIN32
    return CleanWindowsPath(path);
#else
    return CleanPosixPath(path);
#endif
}

std::string BaseName(std::string_view path) {
#ifdef _WIN32
    const std::string p = CleanWindowsPath(path);
    // The colon counts as a separator too, so "C:x" gives "x".
    const size_t pos = p.find_last_of("\\:");
#else
    const std::string p = CleanPosixPath(path);
    const size_t pos = p.find_last_of('/');
#endif
    // Cleaning has removed trailing separators, so "/a/b/" gives "b". The POSIX root "/" gives an
    // empty name, and an empty path gives ".".
    return pos == std::string::npos ? p : p.substr(pos + 1);
}

std::string DirName(std::string_view path) {
#ifdef _WIN32
    std::string p = CleanWindowsPath(path);
    size_t vol = (p.size() >= 2 && p[1] == ':') ? 2 : 0;
    const size_t pos = p.find_last_of('\\');
    // Without a separator the directory is the current one, on the path's drive if it names one:
    // "C:x" gives "C:.".
    if (pos == std::string::npos || pos < vol) return vol ? p.substr(0, vol) + "." : ".";
    // The separator after the drive is kept, because "C:" alone means that drive's current
    // directory and not its root.
    if (pos == vol) return p.substr(0, vol + 1);
    return p.substr(0, pos);
#else
    std::string p = CleanPosixPath(path);
    const size_t pos = p.find_last_of('/');
    if (pos == std::string::npos) return ".";
    if (pos == 0) return "/";
    return p.substr(0, pos);
#endif
}

std::string ProgramOfImagePath(std::string_view imagePath) {
    std::string_view line = TrimSpace(imagePath);
    std::string_view program = line;
    if (!line.empty() && line.front() == '"') {
        line.remove_prefix(1);
        const size_t close = line.find('"');
        if (close == std::string_view::npos) return {};
        program = line.substr(0, close);
    } else {
        // Unquoted, the arguments begin at the blank after ".exe".
        const std::string lower = ToLowerAscii(line);
        for (size_t at = lower.find(".exe"); at != std::string::npos; at = lower.find(".exe", at + 1)) {
            const size_t end = at + 4;
            if (end == lower.size() || lower[end] == ' ' || lower[end] == '\t') {
                program = line.substr(0, end);
                break;
            }
        }
    }
    std::string out(program);
    if (StartsWith(out, "\\??\\")) out.erase(0, 4);
    return out;
}

// Empty elements are skipped so they add no separator: "" and "a" give "a", not a rooted path. A
// later rooted element does not restart the path.
std::string JoinPath(std::initializer_list<std::string_view> elems) {
    std::string joined;
    for (std::string_view e : elems) {
        if (e.empty()) continue;
        if (!joined.empty()) joined += kPathSep;
        joined += e;
    }
    // CleanPath would turn an empty path into ".", so nothing to join is answered here with an
    // empty string.
    if (joined.empty()) return "";
    return CleanPath(joined);
}

}  // namespace brivel
