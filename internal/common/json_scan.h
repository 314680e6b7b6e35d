// A one-pass JSON reader for the hot paths (request lines, the peer table): no document tree,
// strings decoded straight into their destination. Follows the same rules as the general decoder:
// invalid UTF-8 becomes U+FFFD, lone surrogates too, raw control characters are syntax errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivel {

// The deepest nesting of arrays and objects that any decoder accepts. Deeper text is a syntax
// error: decoding recurses, and a service thread's stack is not the place to find out how far.
inline constexpr int kMaxJsonDepth = 64;

// True when text (JSON or not) nests arrays and objects deeper than maxDepth outside strings.
bool JsonNestsDeeperThan(std::string_view text, int maxDepth);

class JsonScanner {
public:
    explicit JsonScanner(std::string_view text) : s_(text) {}

    void ws();
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    bool atEnd() const { return pos_ >= s_.size(); }
    size_t pos() const { return pos_; }
    std::string_view text() const { return s_; }
    bool consume(char c);
    bool literal(std::string_view word);

    // Each returns an error text, empty on success.
    std::string string(std::string& out);      // at a '"'
    std::string skipValue(int depth = 0);      // any value, checked; depth: containers around it
    std::string integer(int64_t& out);         // an integer literal in int64 range (no fraction or exponent)
    std::string syntaxError(const char* context) const;

    // "string", "number", "object", "array", "bool" or "null" for the value starting at pos.
    const char* kindAt(size_t pos) const;

private:
    std::string number();
    bool hex4(uint32_t& cp);

    std::string_view s_;
    size_t pos_ = 0;
};

}  // namespace brivel
