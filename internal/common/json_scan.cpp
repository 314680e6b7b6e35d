// One-pass JSON reading.
#include "common/json_scan.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/strings.h"

namespace brivel {

// Counts brackets without checking that they match, so it can run on text nobody has parsed yet,
// and it uses a loop so its own stack use stays flat. It stops at the first bracket past the
// limit: with maxDepth 1, "[[" returns true at the second one.
bool JsonNestsDeeperThan(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // The escaped character is stepped over unseen, so \" does not end the string and
                // brackets after it still count as string content.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

void JsonScanner::ws() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
}

// At the end of the text peek() gives '\0', so asking for any other character simply fails there
// without a separate bounds check.
bool JsonScanner::consume(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
}

// Matches a prefix only: on "truex" it succeeds and leaves pos_ at the x, which the caller must
// then reject. pos_ stays put on a mismatch, so several words can be tried in turn.
bool JsonScanner::literal(std::string_view word) {
    if (s_.compare(pos_, word.size(), word) != 0) return false;
    pos_ += word.size();
    return true;
}

// Describes the byte at pos_, so callers move pos_ onto the offending byte before calling. Bytes
// outside printable ASCII go through Quote.
std::string JsonScanner::syntaxError(const char* context) const {
    if (atEnd()) return "unexpected end of JSON input";
    const char c = s_[pos_];
    const std::string shown = (c >= 0x20 && c < 0x7F) ? std::string("'") + c + "'" : Quote(std::string(1, c));
    return "invalid character " + shown + " " + context;
}

// Judges by the first byte alone and validates nothing; whatever starts no other kind is reported
// as a number.
const char* JsonScanner::kindAt(size_t at) const {
    if (at >= s_.size()) return "value";
    switch (s_[at]) {
        case '"': return "string";
        case '{': return "object";
        case '[': return "array";
        case 't':
        case 'f': return "bool";
        case 'n': return "null";
        default: return "number";
    }
}

// Shifts in four bits per digit, so "00e9" gives 0xE9. cp is overwritten even on failure and holds
// a usable value only when true is returned.
bool ReadHex4(std::string_view s, size_t at, uint32_t& cp) {
    if (at + 4 > s.size()) return false;
    cp = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = s[i];
        cp <<= 4;
        if (c >= '0' && c <= '9') {
            cp |= static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            cp |= static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            cp |= static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
    }
    return true;
}

bool JsonScanner::hex4(uint32_t& cp) {
    if (!ReadHex4(s_, pos_, cp)) return false;
    pos_ += 4;
    return true;
}

std::string JsonScanner::string(std::string& out) {
    out.clear();
    ++pos_;  // the opening quote
    for (;;) {
        size_t run = pos_;
        while (run < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[run]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++run;
        }
        out.append(s_.data() + pos_, run - pos_);
        pos_ = run;
        if (atEnd()) return "unexpected end of JSON input";
        const auto c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"') {
            ++pos_;
            return {};
        }
        if (c < 0x20) return syntaxError("in string literal");
        if (c >= 0x80) {
            if (auto r = DecodeRune(s_, pos_)) {
                out.append(s_.data() + pos_, r->len);
                pos_ += r->len;
            } else {
                AppendRune(out, 0xFFFD);
                ++pos_;
            }
            continue;
        }
        if (pos_ + 1 >= s_.size()) return "unexpected end of JSON input";
        const char e = s_[pos_ + 1];
        pos_ += 2;
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!hex4(cp)) return syntaxError("in \\u hexadecimal character escape");
                if (cp >= 0xD800 && cp < 0xDC00) {
                    const size_t save = pos_;
                    uint32_t lo;
                    if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                        pos_ += 2;
                        if (hex4(lo) && lo >= 0xDC00 && lo < 0xE000) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        } else {
                            pos_ = save;
                            cp = 0xFFFD;
                        }
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    cp = 0xFFFD;
                }
                AppendRune(out, cp);
                break;
            }
            default: pos_ -= 1; return syntaxError("in string escape code");
        }
    }
}

std::string JsonScanner::number() {
    const size_t start = pos_;
    size_t p = pos_;
    if (s_[p] == '-') ++p;
    if (p >= s_.size()) return "unexpected end of JSON input";
    const size_t intStart = p;
    if (s_[p] == '0') {
        ++p;
    } else if (s_[p] >= '1' && s_[p] <= '9') {
        while (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') ++p;
    } else {
        pos_ = p;
        return syntaxError("in numeric literal");
    }
    if (p < s_.size() && s_[p] == '.') {
        const size_t d = ++p;
        while (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') ++p;
        if (p == d) {
            pos_ = p;
            return syntaxError("after decimal point in numeric literal");
        }
    }
    bool exponent = false;
    if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
        exponent = true;
        ++p;
        if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
        const size_t d = p;
        while (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') ++p;
        if (p == d) {
            pos_ = p;
            return syntaxError("in exponent of numeric literal");
        }
    }
    pos_ = p;
    // The tree parser reads every number as a double when it is no 64-bit integer, and refuses one
    // beyond a double's range: so does this scanner, also for a value it only skips, or the same
    // line would be a request to one decoder and an error to the other. Only an exponent or more
    // than 308 digits can get there.
    if (exponent || p - intStart > 308) {
        const std::string literal(s_.substr(start, p - start));
        if (std::isinf(std::strtod(literal.c_str(), nullptr))) return "number overflow parsing '" + literal + "'";
    }
    return {};
}

// The grammar check runs first and fixes the extent of the literal, which ParseInt64 then gets
// whole. If the conversion fails, out is untouched but pos_ is already past the number.
std::string JsonScanner::integer(int64_t& out) {
    const size_t start = pos_;
    if (auto e = number(); !e.empty()) return e;
    const std::string_view lit = s_.substr(start, pos_ - start);
    auto v = ParseInt64(lit);
    if (!v) return "json: cannot unmarshal number " + std::string(lit) + " into value of type int64";
    out = *v;
    return {};
}

// Recurses once per container level and applies the same syntax checks as a real read. It stops
// right after the value, so trailing text is left for the caller to judge.
std::string JsonScanner::skipValue(int depth) {
    ws();
    if (atEnd()) return "unexpected end of JSON input";
    const char c = s_[pos_];
    if (c == '"') {
        // Decoded into a throwaway string so that bad escapes and control characters in skipped
        // text are still errors.
        std::string ignored;
        return string(ignored);
    }
    if (c == '{' || c == '[') {
        // The outermost container has depth 0, so 64 nested levels pass and the 65th is refused,
        // the same limit JsonNestsDeeperThan applies when given kMaxJsonDepth.
        if (depth >= kMaxJsonDepth) return "exceeded max depth";
        const char close = c == '{' ? '}' : ']';
        ++pos_;
        ws();
        // An empty container is accepted only here, before the loop. After a comma the loop
        // demands another member or element, which makes "[1,]" an error.
        if (consume(close)) return {};
        for (;;) {
            ws();
            if (c == '{') {
                if (peek() != '"') return syntaxError("looking for beginning of object key string");
                std::string ignored;
                if (auto e = string(ignored); !e.empty()) return e;
                ws();
                if (!consume(':')) return syntaxError("after object key");
            }
            if (auto e = skipValue(depth + 1); !e.empty()) return e;
            ws();
            if (consume(',')) continue;
            if (consume(close)) return {};
            return syntaxError(c == '{' ? "after object key:value pair" : "after array element");
        }
    }
    if (literal("true") || literal("false") || literal("null")) return {};
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    return syntaxError("looking for beginning of value");
}

}  // namespace brivel
