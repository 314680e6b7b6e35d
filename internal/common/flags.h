// Command-line options with one or two leading dashes, "=value" or a separate value, parsing
// stopped at the first word that is not an option (the conventions both programs follow).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace brivel {

class FlagSet {
public:
    explicit FlagSet(std::string program) : program_(std::move(program)) {}

    void Bool(const std::string& name, const std::string& usage);
    void String(const std::string& name, const std::string& usage);

    enum class Outcome { Ok, Help, Error };
    Outcome Parse(const std::vector<std::string>& args);

    bool GetBool(const std::string& name) const;
    std::string GetString(const std::string& name) const;
    // What a failed parse says, without the usage.
    const std::string& ErrorText() const { return error_; }
    // "Usage of <program>:" and one entry per option, sorted by name.
    std::string Usage() const;
    // Words after the options.
    const std::vector<std::string>& Rest() const { return rest_; }

private:
    struct Def {
        bool isBool = false;
        std::string usage;
        std::string value;
    };
    std::string program_;
    std::map<std::string, Def> defs_;
    std::string error_;
    std::vector<std::string> rest_;
};

}  // namespace brivel
