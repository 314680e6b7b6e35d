// Windows command-line quoting and exit-status texts; pure, so both builds test them.
#include <cstdio>

#include "platform/process.h"

namespace brivel::platform {

std::string QuoteArg(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');  // escape the run and the quote
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // the closing quote must stay a quote
    out += '"';
    return out;
}

std::string BuildCommandLine(const std::string& exe, const std::vector<std::string>& args) {
    std::string line = QuoteArg(exe);
    for (const auto& a : args) {
        line += ' ';
        line += QuoteArg(a);
    }
    return line;
}

std::string ExitStatusText(uint32_t code) {
    char buf[40];
    if (code < 65536) {
        snprintf(buf, sizeof buf, "exit status %u", static_cast<unsigned>(code));
    } else {
        snprintf(buf, sizeof buf, "exit status 0x%x", static_cast<unsigned>(code));
    }
    return buf;
}

}  // namespace brivel::platform
