// The diagnostics report: one UTF-8 text of sections that support reads, made by the window, by
// BrivelClient --op report and by BrivelSvc --report from what each can see. No secret is in it:
// the one it shows is masked, and every secret and token the maker knows of is struck from all of
// it, log lines included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/records.h"
#include "platform/diagnostics.h"

namespace brivel::report {

// How many of the last lines of each log the report holds.
inline constexpr size_t kLogLines = 300;

struct Section {
    std::string title;
    std::vector<std::string> lines;
};

struct Report {
    std::string madeBy;  // "BrivelClient 0.5.10", "BrivelSvc 0.5.10 --report"
    std::string madeAt;  // local time, "2027-01-03 13:40:00"
    std::vector<Section> sections;
    // Never written: struck from the text wherever they appear (empty ones are skipped).
    std::vector<std::string> secrets;
};

// The report's text, lines ended by CR LF (the system's editor shows it as it is).
std::string Render(const Report& r);
// text with every secret in it, and whatever follows the core's secret option, replaced by "****".
std::string Scrub(std::string text, const std::vector<std::string>& secrets);
// "Brivel-诊断-20270103-134000.txt" for that local time (year, month 1-12, day, hour, minute, second).
std::string DefaultFileName(int year, int month, int day, int hour, int minute, int second);

// Sections from what the service answered.
Section StatusSection(const ipc::Status& s);
Section PeersSection(const ipc::Status& s);
// The settings with the secret masked (it is masked again here, whatever came), and what manages them.
Section ConfigSection(const ipc::ConfigView& v);
// A log's last lines, or why it could not be read.
Section LogSection(const std::string& title, const std::optional<std::vector<std::string>>& lines,
                   const std::string& whyNot);
// How the service named `name` is registered with the service manager, as far as it could be read.
Section RegistrationSection(const std::string& name, const platform::ServiceFacts& facts);
// A section that says only why it could not be filled.
Section Unavailable(const std::string& title, const std::string& why);

// The last n lines of a text, oldest first, without their line ends (a final line without LF
// counts; CR before LF dropped).
std::vector<std::string> TailLines(std::string_view text, size_t n);

}  // namespace brivel::report
