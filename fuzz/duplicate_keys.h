// Whether any object in a JSON text names a key twice (ASCII case folded). A document tree keeps
// only the last of such keys, while the one-pass decoders read them in order (a wrong-typed
// earlier one fails the decode), so results are compared only for texts without duplicates.
#pragma once

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/strings.h"

namespace brivel::fuzzing {

inline bool HasDuplicateKeys(std::string_view text) {
    struct Keys : nlohmann::json_sax<Json> {
        std::vector<std::set<std::string>> objects;
        bool duplicate = false;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override {
            objects.emplace_back();
            return true;
        }
        bool end_object() override {
            objects.pop_back();
            return true;
        }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool key(string_t& k) override {
            std::string folded = k;
            for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!objects.back().insert(folded).second) duplicate = true;
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    } keys;
    // What the tree parser reads, lone surrogate escapes mended too: a text it accepts is walked
    // here to its end, not stopped at the first escape the raw parser refuses.
    const std::string clean = JsonTextAsParsed(text);
    Json::sax_parse(clean, &keys, nlohmann::detail::input_format_t::json, false);
    return keys.duplicate;
}

}  // namespace brivel::fuzzing
