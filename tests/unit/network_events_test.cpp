// Network changes as the service acts on them: a burst is one log line and a poll at once, and one
// more poll when the burst is over.
#include <gtest/gtest.h>

#include <atomic>

#include "support/fake_time.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "svc/network_events.h"

namespace brivel::svc {
namespace {

using namespace std::chrono_literals;

TEST(NetworkEvents, ABurstIsLoggedOnceAndPollsAtOnceAndAtItsEnd) {
    testing::TempDir dir;
    Logger svcLog(dir.file("svc.log"), kLogMaxSize, kLogKeep);
    testing::FakeTime time;
    std::atomic<int> polls{0};
    auto lines = [&] {
        const std::string text = testing::ReadFile(dir.file("svc.log"));
        int n = 0;
        for (size_t p = text.find("网络变化, 立即刷新节点表"); p != std::string::npos;
             p = text.find("网络变化, 立即刷新节点表", p + 1))
            ++n;
        return n;
    };
    {
        NetworkEvents events(
            svcLog, [&] { ++polls; }, time);
        // An interface, its address and the default route, within the same moment.
        for (int i = 0; i < 5; ++i) events.Changed();
        EXPECT_EQ(lines(), 1);
        EXPECT_EQ(polls, 1);  // at once, not at the next tick
        ASSERT_TRUE(time.waitForSleepers(1));
        time.advance(kNetworkBurst - 1ms);
        events.Changed();  // still the same burst
        EXPECT_EQ(polls, 1);
        time.advance(1ms);
        ASSERT_TRUE(testing::Eventually([&] { return polls == 2; }));  // where the network settled
        // A change after the burst is news again.
        time.advance(10s);
        events.Changed();
        EXPECT_EQ(lines(), 2);
        EXPECT_EQ(polls, 3);
    }
    EXPECT_EQ(polls, 3);  // a lone change has no poll at its end
}

}  // namespace
}  // namespace brivel::svc
