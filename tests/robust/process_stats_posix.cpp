// Process figures from /proc.
#include <filesystem>
#include <fstream>
#include <string>

#include "robust/process_stats.h"

namespace brivel::testing {

std::optional<ProcessStats> SampleProcess(uint32_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream status(dir + "/status");
    if (!status) return std::nullopt;
    ProcessStats s;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) s.threads = std::stoll(line.substr(8));
        // stoll skips the padding and stops at the unit: "VmRSS: 2048 kB" gives 2097152 bytes.
        // Without such a line the figure stays 0.
        if (line.rfind("VmRSS:", 0) == 0) s.residentBytes = std::stoll(line.substr(6)) * 1024;  // in kB
    }
    std::error_code ec;
    // An error ends the count without an exception, and the sample is still returned.
    for (std::filesystem::directory_iterator it(dir + "/fd", ec), end; !ec && it != end; it.increment(ec)) ++s.handles;
    return s;
}

}  // namespace brivel::testing
