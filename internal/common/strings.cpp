// UTF-8 text helpers: the rules mirror what users type into the form and what the core prints.
#include "common/strings.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace brivel {
namespace {

bool isSpaceRune(uint32_t cp) {
    switch (cp) {
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case ' ':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

}  // namespace

// The caller must keep i below s.size(), because s[i] is read before any length check. The lead
// byte fixes how many continuation bytes follow and the smallest value that length may carry. For
// C2 A0, need is 1 and cp starts as 2; the second byte makes it (2 << 6) | 0x20 = 0xA0, returned
// with length 2.
std::optional<Rune> DecodeRune(std::string_view s, size_t i) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) return Rune{b0, 1};
    size_t need;
    uint32_t cp;
    uint32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte (80..BF) or F8..FF cannot start a sequence.
        return std::nullopt;
    }
    // The last byte needed sits at i + need, so a sequence cut off by the end of the text is
    // refused before the loop reads past it.
    if (i + need >= s.size()) return std::nullopt;
    for (size_t k = 1; k <= need; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, values above U+10FFFF and UTF-16 surrogates. C0 80, for example,
    // decodes to 0, which is below the two-byte minimum of 0x80, so a NUL cannot hide behind a
    // longer spelling.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Rune{cp, need + 1};
}

// Inverse of DecodeRune for valid code points; cp is not checked here, so surrogates and values
// above U+10FFFF are for the caller to keep out. U+FFFD takes the three-byte branch and becomes EF
// BF BD.
void AppendRune(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Returns a view into s, empty when the text is nothing but white space. An invalid byte counts as
// text and ends the trimming on its side.
std::string_view TrimSpace(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        auto r = DecodeRune(s, start);
        if (!r || !isSpaceRune(r->cp)) break;
        start += r->len;
    }
    size_t end = s.size();
    // Walks backwards, though DecodeRune reads only forwards: k moves back over at most three
    // continuation bytes, the longest tail a code point can have, and decoding starts from there.
    while (end > start) {
        // Step back to the start of the last code point.
        size_t k = end - 1;
        while (k > start && (static_cast<uint8_t>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
        auto r = DecodeRune(s, k);
        // The decoded code point must end exactly at end. With a space followed by a stray 0x80, k
        // lands on the space, but its length of 1 does not reach end, so the stray byte stays and
        // trimming stops.
        if (!r || k + r->len != end || !isSpaceRune(r->cp)) break;
        end = k;
    }
    return s.substr(start, end - start);
}

std::string TrimSpaceCopy(std::string_view s) {
    return std::string(TrimSpace(s));
}

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Bytes of multi-byte sequences fall outside 'A'..'Z' whether char is signed or not, so
        // UTF-8 text stays intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ToUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
    // ASCII folding keeps the length, so different sizes can never match; the loop may then index
    // both views with i.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool Contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}
bool StartsWith(std::string_view s, std::string_view prefix) {
    // substr shortens the count when s is shorter than prefix, so the comparison simply fails.
    return s.substr(0, prefix.size()) == prefix;
}
bool EndsWith(std::string_view s, std::string_view suffix) {
    // The size test must come first: without it the subtraction would wrap and substr would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// n separators give n + 1 parts, empty ones included: "a,,b" yields "a", "", "b", and an empty
// text yields one empty part.
std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        // Shortcut for ASCII bytes, which are valid alone and need no decoding.
        if (static_cast<uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        auto r = DecodeRune(s, i);
        if (!r) return false;
        i += r->len;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto r = DecodeRune(s, i);
        if (!r) {
            // One mark per invalid byte, not per broken sequence: a lone E2 82 gives two. The mark
            // takes three bytes, so the result can outgrow the reserved size.
            AppendRune(out, 0xFFFD);
            ++i;
            continue;
        }
        out.append(s.substr(i, r->len));
        i += r->len;
    }
    return out;
}

size_t CountRunes(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) {
        auto r = DecodeRune(s, i);
        i += r ? r->len : 1;
    }
    return n;
}

std::string_view FirstRunes(std::string_view s, size_t n) {
    size_t i = 0;
    for (size_t k = 0; k < n && i < s.size(); ++k) {
        auto r = DecodeRune(s, i);
        // An invalid byte uses up one of the n, as in CountRunes, so both functions agree on
        // lengths and a valid sequence is not cut in half.
        i += r ? r->len : 1;
    }
    return s.substr(0, i);
}

namespace {

// One code point (or one invalid byte) of s at i, escaped as the log shows it; returns its length.
size_t appendEscaped(std::string& out, std::string_view s, size_t i, bool escapeQuote) {
    static const char* hex = "0123456789abcdef";
    auto r = DecodeRune(s, i);
    if (!r) {
        const auto b = static_cast<uint8_t>(s[i]);
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 0xF];
        return 1;
    }
    const uint32_t cp = r->cp;
    switch (cp) {
        case '"': out += escapeQuote ? "\\\"" : "\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
            if (cp < 0x20 || cp == 0x7F) {
                out += "\\x";
                out += hex[cp >> 4];
                out += hex[cp & 0xF];
            } else if ((cp >= 0x80 && cp < 0xA0) || cp == 0xAD || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
            } else {
                out.append(s.substr(i, r->len));
            }
    }
    return r->len;
}

}  // namespace

std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) i += appendEscaped(out, s, i, true);
    out += '"';
    return out;
}

std::string LogSafe(std::string_view s, size_t maxBytes) {
    static constexpr std::string_view kCut = "…";
    // std::min keeps the unsigned subtraction from wrapping when maxBytes is smaller than the
    // mark.
    const size_t cutAt = maxBytes - std::min(maxBytes, kCut.size());
    std::string out;
    size_t fitsWithMark = 0;  // bytes of whole escapes that leave room for the mark
    for (size_t i = 0; i < s.size();) {
        i += appendEscaped(out, s, i, false);
        // Remembers the last length at which the mark still fits, always between two escapes. With
        // maxBytes 10 and a three-byte mark, cutAt is 7: twelve plain letters are cut back to 7
        // and end at 10 bytes, while ten letters come back whole.
        if (out.size() <= cutAt) fitsWithMark = out.size();
        if (out.size() > maxBytes) {
            out.resize(fitsWithMark);
            out += kCut;
            return out;
        }
    }
    return out;
}

std::optional<int64_t> ParseInt64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool neg = false;
    size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    uint64_t v = 0;
    const uint64_t limit =
        neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : std::numeric_limits<int64_t>::max();
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    if (neg)
        return v == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                      : -static_cast<int64_t>(v);
    return static_cast<int64_t>(v);
}

namespace {
// A character's position is its 6-bit value; val in Base64Decode must stay the inverse of this
// order.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes form 24 bits, read as four groups of six from the top: "Man" is 0x4D616E,
        // giving 19, 22, 5, 46, or "TWFu".
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    // One byte left over fills two characters, the second padded with zero bits: "M" becomes
    // "TQ==".
    if (i + 1 == bytes.size()) {
        const uint32_t v = uint8_t(bytes[i]) << 16;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Line ends are tolerated, as in most decoders; everything else must be the alphabet and padding.
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') clean += c;
    }
    // Counted after line ends are dropped, so padding is required; empty text passes and decodes
    // to an empty string.
    if (clean.size() % 4 != 0) return std::nullopt;
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(clean.size() / 4 * 3);
    for (size_t i = 0; i < clean.size(); i += 4) {
        const bool last = i + 4 == clean.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = clean[i + k];
            if (c == '=') {
                // Padding may stand only in the last two places of the final group, since one
                // character alone carries too few bits for a byte.
                if (!last || k < 2) return std::nullopt;
                ++pad;
                v[k] = 0;
                continue;
            }
            if (pad) return std::nullopt;  // data after padding
            v[k] = val(c);
            if (v[k] < 0) return std::nullopt;
        }
        const uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>(n >> 16);
        // Each '=' stands for one byte less: "TQ==" has pad 2 and yields just "M".
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

// Writes two digits per byte, keeping leading zeros, so 0x0A becomes "0a" and the result is 2 * n
// long.
std::string HexLower(const uint8_t* data, size_t n) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += hex[data[i] >> 4];
        out += hex[data[i] & 0xF];
    }
    return out;
}

}  // namespace brivel
