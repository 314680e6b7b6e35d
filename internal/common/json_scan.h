// A one-pass JSON reader for the hot paths (request lines, the peer table): no document tree,
// strings decoded straight into their destination. Follows the same rules as the general decoder:
// invalid UTF-8 becomes U+FFFD, lone surrogates too, raw control characters are syntax errors.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/strings.h"

namespace brivel {

// The deepest nesting of arrays and objects that any decoder accepts. Deeper text is a syntax
// error: decoding recurses, and a service thread's stack is not the place to find out how far.
inline constexpr int kMaxJsonDepth = 64;

// True when text (JSON or not) nests arrays and objects deeper than maxDepth outside strings.
bool JsonNestsDeeperThan(std::string_view text, int maxDepth);

// The four hexadecimal digits of a \u escape at s[at], in either case; false when they are not
// all there.
bool ReadHex4(std::string_view s, size_t at, uint32_t& cp);

class JsonScanner {
public:
    // A UTF-8 byte order mark before the text is skipped, as the general decoder skips it (a
    // Windows tool may write one).
    explicit JsonScanner(std::string_view text) : s_(text) {
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    void ws();
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    bool atEnd() const { return pos_ >= s_.size(); }
    size_t pos() const { return pos_; }
    std::string_view text() const { return s_; }
    bool consume(char c);
    bool literal(std::string_view word);

    // Each returns an error text, empty on success.
    std::string string(std::string& out);  // at a '"'
    std::string skipValue(int depth = 0);  // any value, checked; depth: containers around it
    std::string integer(int64_t& out);     // an integer literal in int64 range (no fraction or exponent)
    std::string syntaxError(const char* context) const;

    // "string", "number", "object", "array", "bool" or "null" for the value starting at pos.
    const char* kindAt(size_t pos) const;

    // Walks the members of the object whose '{' was just consumed, through its '}'. Each member's
    // name is matched against keys, exactly first, then without regard to case; onMember(field,
    // apply) is called with the scanner at the value, field the index into keys (-1: none), and
    // must read or skip the value, returning an error text (empty: go on). apply is false for a
    // name that matched without regard to case after a member that matched exactly: an exact name
    // wins over a case-insensitive one, as in the general decoder. Returns an error text.
    template <size_t N, class OnMember>
    std::string members(const std::array<std::string_view, N>& keys, OnMember&& onMember) {
        std::array<bool, N> exactSeen{};
        ws();
        if (consume('}')) return {};
        std::string key;
        for (;;) {
            ws();
            if (peek() != '"') return syntaxError("looking for beginning of object key string");
            if (auto e = string(key); !e.empty()) return e;
            ws();
            if (!consume(':')) return syntaxError("after object key");
            ws();
            // An index, not the int handed on: the flags are only ever touched under found < N,
            // which the optimiser can see (from an int -1 it inferred an index of SIZE_MAX).
            size_t found = N;
            bool exact = false;
            for (size_t i = 0; i < N && found == N; ++i) {
                if (key == keys[i]) found = i, exact = true;
            }
            for (size_t i = 0; i < N && found == N; ++i) {
                if (EqualFoldAscii(key, keys[i])) found = i;
            }
            bool apply = false;
            if (found < N) {
                apply = exact || !exactSeen[found];
                if (exact) exactSeen[found] = true;
            }
            const int field = found < N ? static_cast<int>(found) : -1;
            if (auto e = onMember(field, apply); !e.empty()) return e;
            ws();
            if (consume(',')) continue;
            if (consume('}')) return {};
            return syntaxError("after object key:value pair");
        }
    }

private:
    std::string number();
    bool hex4(uint32_t& cp);

    std::string_view s_;
    size_t pos_ = 0;
};

}  // namespace brivel
