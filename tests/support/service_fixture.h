// A real service (console mode) with the stand-in core and its token, for end-to-end tests.
// Sizes come from the environment so that longer runs are a variable away.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "common/path_clean.h"
#include "common/strings.h"
#include "support/harness.h"
#include "support/wait.h"

namespace brivel::testing {

inline int64_t SizeFromEnv(const char* name, int64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

// Connects as the tests' user would: a valid configuration with a secret of our own.
inline const char* kConnectParams =
    R"({"controller":"203.0.113.5","port":11010,"network":"load net","secret":"s3cr3t-value","vip":"","protocol":"udp"})";
inline const char* kMaskedSecret = "****";

class RealServiceTest : public ::testing::Test {
protected:
    Installation inst;
    std::unique_ptr<ConsoleService> svc;
    std::string token;

    void start() {
        svc = std::make_unique<ConsoleService>(inst);
        ASSERT_TRUE(svc->waitReady()) << svc->err();
        token = TrimSpaceCopy(Slurp(inst.file("ipc.token")));
        ASSERT_EQ(token.size(), 48u);
    }
    std::string logPath(const std::string& name) const { return inst.file(JoinPath({"logs", name})); }
    Json status() { return svc->call("status")["result"]; }
    bool waitStatus(const std::function<bool(const Json&)>& pred,
                    std::chrono::seconds limit = std::chrono::seconds(90)) {
        return Eventually([&] { return pred(status()); }, limit);
    }
};

}  // namespace brivel::testing
