// What another process holds right now: threads, handles (open descriptors natively) and
// resident memory. Used to show that load and faults leave nothing behind.
#pragma once

#include <cstdint>
#include <optional>

namespace brivel::testing {

struct ProcessStats {
    int64_t threads = 0;
    int64_t handles = 0;
    int64_t residentBytes = 0;
};

std::optional<ProcessStats> SampleProcess(uint32_t pid);

}  // namespace brivel::testing
