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

std::vector<std::string> SplitCommandLine(const std::string& line) {
    // Bytes will do: the characters that matter are ASCII, and no byte of a UTF-8 sequence is.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const size_t n = line.size();
    size_t i = 0;
    std::vector<std::string> args(1);
    if (n > 0 && line[0] == '"') {
        for (i = 1; i < n && line[i] != '"'; ++i) args[0] += line[i];
        if (i < n) ++i;
    } else {
        for (; i < n && !blank(line[i]); ++i) args[0] += line[i];
    }
    for (;;) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n) break;
        std::string arg;
        int quotes = 0;  // quotes counted since the quoted part opened; 0: outside one
        while (i < n && !(quotes == 0 && blank(line[i]))) {
            if (line[i] == '\\') {
                size_t run = 0;
                while (i < n && line[i] == '\\') ++run, ++i;
                if (i < n && line[i] == '"') {
                    arg.append(run / 2, '\\');
                    if (run % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(run, '\\');
                }
                continue;
            }
            if (line[i] != '"') {
                arg += line[i++];
                continue;
            }
            // A quote and the quotes right after it: every third is a literal quote.
            ++quotes, ++i;
            for (; i < n && line[i] == '"'; ++i) {
                if (++quotes == 3) {
                    arg += '"';
                    quotes = 0;
                }
            }
            if (quotes == 2) quotes = 0;
        }
        args.push_back(std::move(arg));
    }
    return args;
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
