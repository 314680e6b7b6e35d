// The tool's peer table, decoded in one pass straight into records: it is read every 3 seconds
// and can hold thousands of rows, so no document tree is built. The rules are the general
// decoder's: keys without regard to case (an exact match wins), unknown keys ignored whatever
// their value, every known value a string or null, invalid UTF-8 replaced by U+FFFD.
#include <array>
#include <cstring>

#include "common/strings.h"
#include "svc/poller.h"

namespace brivel::svc {
namespace {

constexpr std::array<const char*, 10> kKeys = {"ipv4",      "hostname", "cost",        "lat_ms",   "loss_rate",
                                               "rx_bytes",  "tx_bytes", "tunnel_proto", "nat_type", "version"};
constexpr int kMaxDepth = 10000;

class Decoder {
public:
    explicit Decoder(std::string_view in) : s_(in) {}

    Result<PeerTable> run() {
        PeerTable table;
        ws();
        if (literal("null")) {
            ws();
            if (!atEnd()) return syntax("after top-level value");
            return table;
        }
        if (peek() != '[') {
            start_ = pos_;
            if (auto e = skipValue(0); !e.empty()) return Fail(e);
            ws();
            if (!atEnd()) return syntax("after top-level value");
            return Fail("json: cannot unmarshal " + kindAt(start_) + " into []cliPeer");
        }
        ++pos_;
        ws();
        bool versionFound = false;
        if (peek() == ']') {
            ++pos_;
        } else {
            for (;;) {
                ws();
                std::array<std::string, 10> row;
                if (auto e = parseRow(row); !e.empty()) return Fail(e);
                addRow(table, row, versionFound);
                ws();
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                if (peek() == ']') {
                    ++pos_;
                    break;
                }
                return syntax("after array element");
            }
        }
        ws();
        if (!atEnd()) return syntax("after top-level value");
        return table;
    }

private:
    static void addRow(PeerTable& table, std::array<std::string, 10>& f, bool& versionFound) {
        auto text = [](std::string& v) { return (v.empty() || v == "-") ? std::string() : std::move(v); };
        ipc::Peer p;
        p.LatencyMs = atoiSafe(f[3]);
        p.LossPct = atoiSafe(f[4]);
        p.RxBytes = static_cast<uint64_t>(atoiSafe(f[5]));
        p.TxBytes = static_cast<uint64_t>(atoiSafe(f[6]));
        p.Direct = isDirectCost(f[2]);
        p.IsSelf = f[2] == "Local";
        if (!versionFound && !f[9].empty() && f[9] != "-") {
            table.coreVer = f[9];
            versionFound = true;
        }
        p.IP = text(f[0]);
        p.Hostname = text(f[1]);
        p.Tunnel = text(f[7]);
        p.NatType = text(f[8]);
        if (p.IsSelf) {
            table.vip = std::move(p.IP);
            table.tunnel = std::move(p.Tunnel);
            return;
        }
        table.peers.push_back(std::move(p));
    }

    // One element of the array: an object of the known keys, or null (a row of empty values).
    std::string parseRow(std::array<std::string, 10>& row) {
        start_ = pos_;
        if (literal("null")) return {};
        if (peek() != '{') {
            if (auto e = skipValue(1); !e.empty()) return e;
            return "json: cannot unmarshal " + kindAt(start_) + " into cliPeer";
        }
        ++pos_;
        std::array<bool, 10> exact{};
        ws();
        if (peek() == '}') {
            ++pos_;
            return {};
        }
        std::string key;
        for (;;) {
            ws();
            if (peek() != '"') return syntaxText("looking for beginning of object key string");
            if (auto e = parseString(key); !e.empty()) return e;
            ws();
            if (peek() != ':') return syntaxText("after object key");
            ++pos_;
            ws();
            int field = -1;
            bool isExact = false;
            for (size_t i = 0; i < kKeys.size(); ++i) {
                if (key == kKeys[i]) {
                    field = static_cast<int>(i);
                    isExact = true;
                    break;
                }
            }
            if (field < 0) {
                for (size_t i = 0; i < kKeys.size(); ++i) {
                    if (EqualFoldAscii(key, kKeys[i])) {
                        field = static_cast<int>(i);
                        break;
                    }
                }
            }
            const size_t valueStart = pos_;
            if (field < 0) {
                if (auto e = skipValue(2); !e.empty()) return e;
            } else if (literal("null")) {
                // null leaves the value as it is
            } else if (peek() == '"') {
                std::string value;
                if (auto e = parseString(value); !e.empty()) return e;
                // A case-insensitive match does not replace what an exact one set.
                if (isExact || !exact[field]) {
                    row[field] = std::move(value);
                    exact[field] = exact[field] || isExact;
                }
            } else {
                if (auto e = skipValue(2); !e.empty()) return e;
                return "json: cannot unmarshal " + kindAt(valueStart) + " into field " + kKeys[field] +
                       " of type string";
            }
            ws();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return {};
            }
            return syntaxText("after object key:value pair");
        }
    }

    std::string parseString(std::string& out) {
        out.clear();
        ++pos_;  // the opening quote
        for (;;) {
            // Plain runs are copied as they are.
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
            if (c < 0x20) return syntaxText("in string literal");
            if (c >= 0x80) {
                auto r = DecodeRune(s_, pos_);
                if (r) {
                    out.append(s_.data() + pos_, r->len);
                    pos_ += r->len;
                } else {
                    AppendRune(out, 0xFFFD);
                    ++pos_;
                }
                continue;
            }
            // An escape.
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
                    if (!hex4(cp)) return syntaxText("in \\u hexadecimal character escape");
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        uint32_t lo;
                        const size_t save = pos_;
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
                default:
                    return syntaxText("in string escape code");
            }
        }
    }

    bool hex4(uint32_t& cp) {
        if (pos_ + 4 > s_.size()) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_ + i];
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
        pos_ += 4;
        return true;
    }

    // Checks and passes over any JSON value (for unknown keys and values of the wrong kind).
    std::string skipValue(int depth) {
        if (depth > kMaxDepth) return "exceeded max depth";
        ws();
        if (atEnd()) return "unexpected end of JSON input";
        const char c = s_[pos_];
        if (c == '"') {
            std::string ignored;
            return parseString(ignored);
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            ws();
            if (peek() == close) {
                ++pos_;
                return {};
            }
            for (;;) {
                ws();
                if (c == '{') {
                    if (peek() != '"') return syntaxText("looking for beginning of object key string");
                    std::string ignored;
                    if (auto e = parseString(ignored); !e.empty()) return e;
                    ws();
                    if (peek() != ':') return syntaxText("after object key");
                    ++pos_;
                }
                if (auto e = skipValue(depth + 1); !e.empty()) return e;
                ws();
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                if (peek() == close) {
                    ++pos_;
                    return {};
                }
                return syntaxText(c == '{' ? "after object key:value pair" : "after array element");
            }
        }
        if (literal("true") || literal("false") || literal("null")) return {};
        if (c == '-' || (c >= '0' && c <= '9')) return skipNumber();
        return syntaxText("looking for beginning of value");
    }

    std::string skipNumber() {
        size_t p = pos_;
        if (s_[p] == '-') ++p;
        if (p >= s_.size()) return "unexpected end of JSON input";
        if (s_[p] == '0') {
            ++p;
        } else if (s_[p] >= '1' && s_[p] <= '9') {
            while (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') ++p;
        } else {
            pos_ = p;
            return syntaxText("in numeric literal");
        }
        if (p < s_.size() && s_[p] == '.') {
            ++p;
            const size_t d = p;
            while (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') ++p;
            if (p == d) {
                pos_ = p;
                return syntaxText("after decimal point in numeric literal");
            }
        }
        if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
            ++p;
            if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
            const size_t d = p;
            while (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') ++p;
            if (p == d) {
                pos_ = p;
                return syntaxText("in exponent of numeric literal");
            }
        }
        pos_ = p;
        return {};
    }

    std::string kindAt(size_t at) const {
        if (at >= s_.size()) return "value";
        switch (s_[at]) {
            case '"': return "string";
            case '{': return "object";
            case '[': return "array";
            case 't':
            case 'f': return "bool";
            default: return "number";
        }
    }

    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        if (s_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }
    void ws() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    bool atEnd() const { return pos_ >= s_.size(); }

    std::string syntaxText(const char* context) const {
        if (atEnd()) return "unexpected end of JSON input";
        const char c = s_[pos_];
        std::string shown = (c >= 0x20 && c < 0x7F) ? std::string("'") + c + "'" : Quote(std::string(1, c));
        return "invalid character " + shown + " " + context;
    }
    tl::unexpected<Error> syntax(const char* context) const { return Fail(syntaxText(context)); }

    std::string_view s_;
    size_t pos_ = 0;
    size_t start_ = 0;
};

}  // namespace

Result<PeerTable> DecodePeerTable(std::string_view output) {
    return Decoder(output).run();
}

}  // namespace brivel::svc
