// Retrying while a file is held: pauses double within the budget, other errors end at once, and
// the last error comes back when the hold outlasts the budget.
#include <gtest/gtest.h>

#include <vector>

#include "common/retry.h"

namespace brivel {
namespace {

using std::chrono::milliseconds;

TEST(RetryWhileBusy, PausesDoubleWithinTheBudgetAndTheLastErrorComesBack) {
    const struct {
        int failuresBeforeSuccess;  // busy failures, then success; -1: busy for ever
        uint32_t otherErrorAt;      // a try (1-based) that fails with another error; 0: none
        bool ok;
        int tries;
        std::vector<int> pauses;
    } table[] = {
        {0, 0, true, 1, {}},
        {1, 0, true, 2, {10}},
        {3, 0, true, 4, {10, 20, 40}},
        // 10+20+40+80+160+320+640 = 1270; the next pause (1280) would pass 1500.
        {-1, 0, false, 8, {10, 20, 40, 80, 160, 320, 640}},
        {5, 2, false, 2, {10}},
    };
    for (const auto& row : table) {
        int tries = 0;
        std::vector<int> pauses;
        auto attempt = [&]() -> Result<void> {
            ++tries;
            if (row.otherErrorAt && static_cast<uint32_t>(tries) == row.otherErrorAt) return Fail(Error("other", 2));
            if (row.failuresBeforeSuccess < 0 || tries <= row.failuresBeforeSuccess) return Fail(Error("held", 5));
            return {};
        };
        auto busy = [](const Error& e) { return e.code == 5; };
        auto pause = [&](milliseconds d) { pauses.push_back(static_cast<int>(d.count())); };
        const Result<void> r = RetryWhileBusy(attempt, busy, pause, milliseconds(10), milliseconds(1500));
        EXPECT_EQ(r.has_value(), row.ok) << row.failuresBeforeSuccess;
        EXPECT_EQ(tries, row.tries) << row.failuresBeforeSuccess;
        EXPECT_EQ(pauses, row.pauses) << row.failuresBeforeSuccess;
        if (!r) {
            EXPECT_EQ(r.error().message, row.otherErrorAt ? "other" : "held");
        }
    }
}

}  // namespace
}  // namespace brivel
