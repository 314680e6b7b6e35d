// JSON on top of nlohmann: an escaping writer with fixed member order, and strict decoding helpers
// (members matched without regard to case, wrong JSON types rejected, null read as empty).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace brivel {

using Json = nlohmann::json;

// Appends s as a JSON string literal. <, >, & and U+2028/U+2029 are written as \u escapes and
// invalid UTF-8 as U+FFFD, so the output is safe to embed anywhere and always valid UTF-8.
void AppendJsonString(std::string& out, std::string_view s);

// Compact JSON, members in the order they are written.
class JsonWriter {
public:
    // Room for a typical message up front: growing a string from empty copies it at every doubling.
    explicit JsonWriter(size_t expectedBytes = 256) { out_.reserve(expectedBytes); }
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view k);
    JsonWriter& str(std::string_view v);
    JsonWriter& i64(int64_t v);
    JsonWriter& u64(uint64_t v);
    JsonWriter& boolean(bool v);
    JsonWriter& null();
    JsonWriter& raw(std::string_view json);  // an already encoded value
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void sep();
    std::string out_;
    bool first_ = true;
    bool afterKey_ = false;
};

// Parses text as JSON. Invalid UTF-8 inside the text is replaced by U+FFFD first (as a lenient
// decoder would), and so is a \u escape of a lone surrogate, so only real syntax errors fail. No
// exception escapes.
Result<Json> ParseJson(std::string_view text);
// The text exactly as ParseJson hands it to the tree parser (lone surrogate escapes and invalid
// UTF-8 mended, same length of escapes): for a second reader of the same text, such as a check
// for duplicate keys, that must see what the parser saw.
std::string JsonTextAsParsed(std::string_view text);

// Encodes a parsed value compactly with the same escaping as JsonWriter.
std::string DumpJson(const Json& value);

// Reads members of one JSON object into typed fields with strict type checks. A null value or a
// missing member leaves the field as it is. The first type error is kept in error().
class ObjectReader {
public:
    // value must be an object or null; anything else is an error.
    ObjectReader(const Json& value, std::string_view typeName);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Exact name first, then a case-insensitive match; nullptr when absent.
    const Json* member(std::string_view key) const;

    void str(std::string_view key, std::string& out);
    void i64(std::string_view key, int64_t& out);
    void u64(std::string_view key, uint64_t& out);
    void boolean(std::string_view key, bool& out);

    void fail(std::string_view key, const Json& v, std::string_view wanted);

private:
    const Json* obj_ = nullptr;
    std::string error_;
};

// Strict scalar readers for a value that is not null; return false on a wrong type.
bool JsonToInt64(const Json& v, int64_t& out);
bool JsonToUint64(const Json& v, uint64_t& out);
const char* JsonTypeName(const Json& v);

}  // namespace brivel
