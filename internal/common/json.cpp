// JSON writer and strict decoding helpers.
#include "common/json.h"

#include <limits>

#include "common/json_scan.h"
#include "common/strings.h"

namespace brivel {

// Appends the text as a quoted JSON string. Each round copies a run of plain bytes, then handles
// the one character that stopped it, so the index moves forward every time and the output is valid
// UTF-8 even when the input is not.
void AppendJsonString(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        // Most text needs no escape: copy such runs whole.
        size_t run = i;
        while (run < s.size()) {
            const auto c = static_cast<uint8_t>(s[run]);
            // These tests must cover whatever the code below escapes: a character missing here
            // would be copied raw with the run.
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') break;
            ++run;
        }
        out.append(s.data() + i, run - i);
        i = run;
        if (i == s.size()) break;
        const auto b = static_cast<uint8_t>(s[i]);
        if (b >= 0x80) {
            auto r = DecodeRune(s, i);
            if (!r) {
                // Only one byte is skipped, so a good character right after a broken byte is still
                // read. Two stray bytes give two replacement escapes.
                out += "\\ufffd";
                ++i;
                continue;
            }
            // U+2028 and U+2029 are legal in JSON but count as line ends in older JavaScript, so
            // they are written as escapes.
            if (r->cp == 0x2028 || r->cp == 0x2029) {
                out += r->cp == 0x2028 ? "\\u2028" : "\\u2029";
            } else {
                out.append(s.substr(i, r->len));
            }
            i += r->len;
            continue;
        }
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<':
            case '>':
            case '&':
                out += "\\u00";
                out += hex[b >> 4];
                out += hex[b & 0xF];
                break;
            default:
                if (b < 0x20) {
                    out += "\\u00";
                    out += hex[b >> 4];
                    out += hex[b & 0xF];
                } else {
                    out += static_cast<char>(b);
                }
        }
        ++i;
    }
    out += '"';
}

// Called before every key and value to place the comma. A value that follows its key gets none,
// and the flag is used up. In {"a":[1],"b":2} the key a and the 1 each come first in their
// container, and the comma before b appears because closing the array cleared first_.
void JsonWriter::sep() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_) out_ += ',';
    first_ = false;
}

JsonWriter& JsonWriter::beginObject() {
    sep();
    out_ += '{';
    first_ = true;
    return *this;
}
JsonWriter& JsonWriter::endObject() {
    out_ += '}';
    // One flag serves all nesting levels: a container that has just closed was itself an element,
    // so whatever follows it in the parent needs a comma. Balancing begin and end calls is left to
    // the caller.
    first_ = false;
    return *this;
}
JsonWriter& JsonWriter::beginArray() {
    sep();
    out_ += '[';
    first_ = true;
    return *this;
}
JsonWriter& JsonWriter::endArray() {
    out_ += ']';
    first_ = false;
    return *this;
}
JsonWriter& JsonWriter::key(std::string_view k) {
    sep();
    AppendJsonString(out_, k);
    out_ += ':';
    // The next call must write a value; sep() then leaves out the comma between the colon and that
    // value.
    afterKey_ = true;
    return *this;
}
JsonWriter& JsonWriter::str(std::string_view v) {
    sep();
    AppendJsonString(out_, v);
    return *this;
}
JsonWriter& JsonWriter::i64(int64_t v) {
    sep();
    out_ += std::to_string(v);
    return *this;
}
JsonWriter& JsonWriter::u64(uint64_t v) {
    sep();
    out_ += std::to_string(v);
    return *this;
}
JsonWriter& JsonWriter::boolean(bool v) {
    sep();
    out_ += v ? "true" : "false";
    return *this;
}
JsonWriter& JsonWriter::null() {
    sep();
    out_ += "null";
    return *this;
}
// The text goes in unchecked and unescaped, so it must be exactly one complete JSON value.
JsonWriter& JsonWriter::raw(std::string_view json) {
    sep();
    out_ += json;
    return *this;
}

namespace {

// The text with every \u escape of a surrogate that is not half of a pair written as \ufffd:
// what the one-pass scanner (JsonScanner) and the wire format's rules make of it. The tree parser
// would refuse the whole text instead, and the two decoders must read every line alike.
std::string mendLoneSurrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to pair with and is copied as it is, leaving the
        // parser to refuse it.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        uint32_t cp = 0, lo = 0;
        if (text[i + 1] != 'u' || !ReadHex4(text, i + 2, cp) || cp < 0xD800 || cp >= 0xE000) {
            out.append(text, i, 2);  // any other escape, kept whole (an escaped backslash too)
            ++i;
            continue;
        }
        const bool paired = cp < 0xDC00 && i + 8 <= text.size() && text.compare(i + 6, 2, "\\u") == 0 &&
                            ReadHex4(text, i + 8, lo) && lo >= 0xDC00 && lo < 0xE000;
        if (paired) {
            out.append(text, i, 12);
            i += 11;
        } else {
            out += "\\ufffd";
            i += 5;
        }
    }
    return out;
}

bool mayHoldSurrogateEscape(std::string_view text) {
    for (size_t p = text.find("\\u"); p != std::string_view::npos; p = text.find("\\u", p + 1)) {
        if (p + 2 < text.size() && (text[p + 2] == 'd' || text[p + 2] == 'D')) return true;
    }
    return false;
}

}  // namespace

// Applies the same mending and UTF-8 cleaning as ParseJson, for callers that run a parser of their
// own. The NUL and depth checks are not part of it.
std::string JsonTextAsParsed(std::string_view text) {
    std::string mended = mayHoldSurrogateEscape(text) ? mendLoneSurrogates(text) : std::string(text);
    return IsValidUtf8(mended) ? mended : SanitizeUtf8(mended);
}

Result<Json> ParseJson(std::string_view text) {
    // Same length as the text: error positions stay true.
    std::string mended;
    if (mayHoldSurrogateEscape(text)) {
        mended = mendLoneSurrogates(text);
        // The view now points into the local string, which is why that string is declared outside
        // this block.
        text = mended;
    }
    // The parser takes a NUL byte for the end of the input and would accept whatever follows it;
    // JSON text never holds one (not even inside a string), so it is an error wherever it is.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return Fail("syntax error while parsing value - invalid character '\\x00' at byte " + std::to_string(nul + 1));
    }
    // Checked before a tree is built. It also bounds the recursion of dumpValue, which goes one
    // call deeper per level, for values parsed here.
    if (JsonNestsDeeperThan(text, kMaxJsonDepth)) {
        return Fail("syntax error while parsing value - exceeded max depth of " + std::to_string(kMaxJsonDepth));
    }
    try {
        Json v;
        if (IsValidUtf8(text)) {
            // With exceptions off, a syntax error comes back as a discarded value instead of being
            // thrown.
            v = Json::parse(text.begin(), text.end(), nullptr, false);
        } else {
            const std::string clean = SanitizeUtf8(text);
            v = Json::parse(clean.begin(), clean.end(), nullptr, false);
        }
        if (v.is_discarded()) {
            // Ask again with exceptions on, only to get the parser's own description.
            try {
                const Json again = Json::parse(SanitizeUtf8(text));
                (void)again;
            } catch (const Json::parse_error& e) {
                std::string what = e.what();
                const auto pos = what.find("] ");
                // The library's text opens with a bracketed id, as in
                // "[json.exception.parse_error.101] parse error at ..."; what follows the bracket
                // is kept.
                return Fail(pos == std::string::npos ? what : what.substr(pos + 2));
            }
            return Fail("invalid JSON");
        }
        return v;
    } catch (const std::exception& e) {
        // Also reached from the second parse: a number too large for a double, such as 1e999, is
        // thrown as out_of_range rather than parse_error, so its message keeps the bracketed id.
        return Fail(e.what());
    }
}

namespace {

// Writes compact JSON in the tree's own iteration order. Strings and keys go through
// AppendJsonString, so a dumped tree is escaped just as JsonWriter escapes; floats are left to the
// library's formatting.
void dumpValue(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::string: AppendJsonString(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
        case Json::value_t::number_float: out += v.dump(); break;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                dumpValue(out, e);
            }
            out += ']';
            break;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                AppendJsonString(out, it.key());
                out += ':';
                dumpValue(out, it.value());
            }
            out += '}';
            break;
        }
        // Binary and discarded values have no JSON form; null keeps the output well formed.
        default: out += "null";
    }
}

}  // namespace

std::string DumpJson(const Json& value) {
    std::string out;
    dumpValue(out, value);
    return out;
}

const char* JsonTypeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "bool";
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "array";
        case Json::value_t::object: return "object";
        case Json::value_t::number_float: return "number";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "number";
        default: return "value";
    }
}

bool JsonToInt64(const Json& v, int64_t& out) {
    // The unsigned test comes first because the library's is_number_integer() is true for unsigned
    // numbers too. 9223372036854775808, one above the int64 maximum, is refused rather than
    // wrapped to a negative. On false, the output is left untouched.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        out = static_cast<int64_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get<int64_t>();
        return true;
    }
    return false;  // fractions and exponents (12.0, 1e3) are not integers
}

bool JsonToUint64(const Json& v, uint64_t& out) {
    if (v.is_number_unsigned()) {
        out = v.get<uint64_t>();
        return true;
    }
    if (v.is_number_integer()) {
        const auto i = v.get<int64_t>();
        // The parser stores negative numbers as signed, so -1 stops here instead of turning into a
        // huge unsigned value.
        if (i < 0) return false;
        out = static_cast<uint64_t>(i);
        return true;
    }
    return false;
}

// Keeps a pointer to the value, which must therefore outlive the reader. Null counts as an object
// without members and sets no error; any other non-object sets the error, and later reads then
// find nothing.
ObjectReader::ObjectReader(const Json& value, std::string_view typeName) {
    if (value.is_object()) {
        obj_ = &value;
    } else if (!value.is_null()) {
        error_ = std::string("json: cannot unmarshal ") + JsonTypeName(value) + " into value of type " +
                 std::string(typeName);
    }
}

const Json* ObjectReader::member(std::string_view key) const {
    if (!obj_) return nullptr;
    auto it = obj_->find(std::string(key));
    // An exact name wins over one that differs only in case, wherever the two stand. Without an
    // exact match, the first folded one in iteration order is taken.
    if (it != obj_->end()) return &*it;
    for (auto i = obj_->begin(); i != obj_->end(); ++i) {
        if (EqualFoldAscii(i.key(), key)) return &i.value();
    }
    return nullptr;
}

void ObjectReader::fail(std::string_view key, const Json& v, std::string_view wanted) {
    // The first error is kept and later ones are dropped, so a caller can read all its fields in a
    // row and check once at the end.
    if (!error_.empty()) return;
    error_ = std::string("json: cannot unmarshal ") + JsonTypeName(v) + " into field " + std::string(key) +
             " of type " + std::string(wanted);
}

void ObjectReader::str(std::string_view key, std::string& out) {
    const Json* v = member(key);
    // A missing or null member leaves the output as the caller set it, so defaults filled in
    // beforehand survive. The other readers follow the same rule.
    if (!v || v->is_null()) return;
    if (!v->is_string()) return fail(key, *v, "string");
    out = v->get_ref<const std::string&>();
}

void ObjectReader::i64(std::string_view key, int64_t& out) {
    const Json* v = member(key);
    if (!v || v->is_null()) return;
    // A fraction or an out-of-range number fails here as well as a wrong type, so 12.0 is reported
    // as a number that does not fit int.
    if (!JsonToInt64(*v, out)) fail(key, *v, "int");
}

void ObjectReader::u64(std::string_view key, uint64_t& out) {
    const Json* v = member(key);
    if (!v || v->is_null()) return;
    if (!JsonToUint64(*v, out)) fail(key, *v, "uint64");
}

void ObjectReader::boolean(std::string_view key, bool& out) {
    const Json* v = member(key);
    if (!v || v->is_null()) return;
    // Nothing is converted: 0, 1 and "true" are errors here.
    if (!v->is_boolean()) return fail(key, *v, "bool");
    out = v->get<bool>();
}

}  // namespace brivel
