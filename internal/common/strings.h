// Small UTF-8 text helpers shared by both programs (trimming, case, quoting, validation).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// Removes Unicode white space (ASCII blanks, NEL, NBSP, U+2000..U+200A, U+2028/9, ...) at both ends.
std::string_view TrimSpace(std::string_view s);
std::string TrimSpaceCopy(std::string_view s);

std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);
bool EqualFoldAscii(std::string_view a, std::string_view b);
bool Contains(std::string_view haystack, std::string_view needle);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
std::vector<std::string> Split(std::string_view s, char sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// UTF-8 handling: validity, replacing invalid sequences by U+FFFD, decoding one code point.
bool IsValidUtf8(std::string_view s);
std::string SanitizeUtf8(std::string_view s);
// Decodes the code point at s[i]; returns it and its length, or nullopt for an invalid sequence.
struct Rune {
    uint32_t cp;
    size_t len;
};
std::optional<Rune> DecodeRune(std::string_view s, size_t i);
void AppendRune(std::string& out, uint32_t cp);
size_t CountRunes(std::string_view s);  // invalid bytes count one each
// The first n code points of s (invalid bytes count as one each).
std::string_view FirstRunes(std::string_view s, size_t n);

// A double-quoted text with escapes, as a log line's %q shows it.
std::string Quote(std::string_view s);
// Text from outside put into a log line: control characters, invisible separators and bytes that
// are not UTF-8 escaped as Quote does (so nobody can start a line of their own), cut to at most
// maxBytes bytes with "…" at the end when it was longer.
std::string LogSafe(std::string_view s, size_t maxBytes);

// Decimal integer with optional sign, digits only; nullopt when empty, malformed or out of int64.
std::optional<int64_t> ParseInt64(std::string_view s);

// Standard Base64 (RFC 4648 alphabet, '=' padding).
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

// Lower-case hexadecimal, high nibble first.
std::string HexLower(const uint8_t* data, size_t n);

}  // namespace brivel
