// The client's diagnostics report: what the window's user can see of the service (through the
// pipe, and the logs through the logs method with the token), of the machine and of the client.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "report/report.h"

namespace brivel::ui {

struct ClientLogTail {
    std::optional<std::vector<std::string>> lines;  // the last lines of client.log
    std::string whyNot;                             // when there are none
};

// Blocking (pipe calls): off the GUI thread.
report::Report MakeClientReport(const std::string& version, const ClientLogTail& clientLog);

// The report into the file the user named (replacing one the save dialog asked about).
Result<void> SaveReport(const std::string& path, const report::Report& r);

// BrivelClient --op report --out FILE: 0 when written, 2 when the file cannot be written.
int RunReportOp(const std::string& version, const std::string& out, const ClientLogTail& clientLog);

}  // namespace brivel::ui
