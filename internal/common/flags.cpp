// Option parsing shared by BrivelSvc and BrivelClient.
#include "common/flags.h"

#include "common/strings.h"

namespace brivel {
namespace {

// The boolean spellings accepted after "=".
int parseBool(const std::string& v) {
    // Only these exact spellings count; -1 means neither, so Parse refuses "yes" or "tRUE" instead
    // of reading it as false.
    if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return 1;
    if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return 0;
    return -1;
}

}  // namespace

// A boolean is held as the text "true" or "false". Parse stores just these two whatever spelling
// the user chose, so GetBool needs a single comparison.
void FlagSet::Bool(const std::string& name, const std::string& usage) {
    defs_[name] = Def{true, usage, "false"};
}

void FlagSet::String(const std::string& name, const std::string& usage) {
    defs_[name] = Def{false, usage, ""};
}

// Values go straight into defs_: a repeated option keeps its last value, and after an Error the
// options before the bad one stay set.
FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args) {
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s.size() < 2 || s[0] != '-') break;
        size_t dashes = 1;
        if (s[1] == '-') {
            dashes = 2;
            if (s.size() == 2) {  // "--" ends the options
                ++i;
                break;
            }
        }
        std::string name = s.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            error_ = "bad flag syntax: " + s;
            return Outcome::Error;
        }
        std::string value;
        bool hasValue = false;
        // Only the first equals sign splits: -preset=a=b gives the value a=b, and -preset= gives
        // an empty value without taking the next word.
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        auto it = defs_.find(name);
        // Defined names are looked up first, so a program may define its own "help" or "h".
        if (it == defs_.end()) {
            if (name == "help" || name == "h") return Outcome::Help;
            error_ = "flag provided but not defined: -" + name;
            return Outcome::Error;
        }
        Def& def = it->second;
        if (def.isBool) {
            if (hasValue) {
                const int b = parseBool(value);
                if (b < 0) {
                    error_ = "invalid boolean value " + Quote(value) + " for -" + name + ": parse error";
                    return Outcome::Error;
                }
                def.value = b ? "true" : "false";
            } else {
                // A boolean does not take the next word: in "-install false" the option becomes
                // true and "false" ends the parsing.
                def.value = "true";
            }
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error_ = "flag needs an argument: -" + name;
                return Outcome::Error;
            }
            // The next word is taken even if it starts with a dash; the increment keeps the loop
            // from reading it again as an option.
            value = args[++i];
        }
        def.value = value;
    }
    rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())), args.end());
    return Outcome::Ok;
}

bool FlagSet::GetBool(const std::string& name) const {
    auto it = defs_.find(name);
    return it != defs_.end() && it->second.value == "true";
}

std::string FlagSet::GetString(const std::string& name) const {
    auto it = defs_.find(name);
    return it == defs_.end() ? std::string() : it->second.value;
}

std::string FlagSet::Usage() const {
    std::string out = "Usage of " + program_ + ":\n";
    for (const auto& [name, def] : defs_) {
        std::string line = "  -" + name;
        if (!def.isBool) line += " string";
        line += line.size() <= 4 ? "\t" : "\n    \t";
        std::string usage = def.usage;
        // The replacement is six characters long; stepping over it keeps the search from finding
        // the line feed it just wrote.
        for (size_t p = 0; (p = usage.find('\n', p)) != std::string::npos; p += 6) usage.replace(p, 1, "\n    \t");
        out += line + usage + "\n";
    }
    return out;
}

}  // namespace brivel
