// Many clients at once against a running service, each doing a rotating mix of what real and
// broken clients do: status, getConfig followed by ping on the same connection, a bad line
// followed by a good one, and a request written slowly in pieces.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace brivel::testing {

struct LoadReport {
    int64_t answered = 0;  // well-formed requests answered correctly
    int64_t wrong = 0;     // answered, but not as they should have been
    int64_t failures = 0;  // connection or transfer failures
    std::string firstProblem;
};

struct LoadSpec {
    std::string pipe;
    int clients = 100;
    std::chrono::seconds duration{20};
    std::string maskedSecret;  // what getConfig must show for the stored secret
};

LoadReport RunLoadMix(const LoadSpec& load);

}  // namespace brivel::testing
