// Retrying an operation that fails while another program holds a file for a moment (a virus
// scanner, the search indexer, a backup tool, a reader of our own that is just closing).
#pragma once

#include <algorithm>
#include <chrono>

#include "common/error.h"

namespace brivel {

// Calls attempt() until it succeeds or fails with an error that busy() does not accept; between
// tries it calls pause(d) with pauses doubling from `first`, as long as their sum stays within
// `budget`. The last result is returned, so a file that stays held reports the system's error.
template <class Attempt, class Busy, class Pause>
Result<void> RetryWhileBusy(Attempt&& attempt, Busy&& busy, Pause&& pause, std::chrono::milliseconds first,
                            std::chrono::milliseconds budget) {
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds next = first;
    for (;;) {
        Result<void> r = attempt();
        if (r || !busy(r.error())) return r;
        if (waited + next > budget) return r;
        pause(next);
        waited += next;
        next = std::min(next * 2, budget);
    }
}

}  // namespace brivel
