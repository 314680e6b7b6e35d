// The lost-connection and reconnected balloons, as a table over sequences of polled states.
#include "ui/connection_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::ui {
namespace {

TEST(ConnectionNotice, BalloonsOverStateSequences) {
    // One letter per poll: c connected, g connecting, e error, u unreachable (no answer),
    // d disconnected, x the user asked to disconnect (before that poll's outcome, which is d);
    // r the machine resumed from sleep (no poll of its own: the next letter is the poll made at
    // once on waking). The balloons shown after each poll: L lost, R reconnected, . none.
    struct Case {
        const char* name;
        const char* polls;
        const char* balloons;
    } cases[] = {
        {"start-up in trouble: no news", "uuuggg", "......"},
        {"start-up connected: no news", "cc", ".."},
        {"a single bad poll is no news", "cucgc", "....."},
        {"lost after two polls, once", "ccuuuu", "...L.."},
        {"error counts", "cee", "..L"},
        {"connecting again counts", "cgg", "..L"},
        {"trouble of mixed kinds counts", "cueg", "..L."},
        {"back again", "cuucc", "..LR."},
        {"back before the second poll: nothing to take back", "cucc", "...."},
        {"lost twice, told twice", "cuucuuc", "..LR.LR"},
        {"disconnected on purpose", "cxgdd", "....."},
        {"a calm fall ends the story", "cuudc", "..L.."},
        {"after a calm fall, trouble needs a connection first", "cdgg", "...."},
        {"the gap a resume causes is no news", "crugc", "...."},
        {"trouble before the sleep does not count", "curug", "...."},
        {"a gap that lasts two polls after the resume is told", "cruggg", "...L."},
        {"a resume after the news keeps it: the return is told", "cuuruc", "..L.R"},
    };
    for (const auto& c : cases) {
        ConnectionNotice notice;
        std::string got;
        for (const char* p = c.polls; *p; ++p) {
            if (*p == 'r') {
                notice.onResume();
                continue;
            }
            std::string state;
            switch (*p) {
                case 'c': state = "connected"; break;
                case 'g': state = "connecting"; break;
                case 'e': state = "error"; break;
                case 'u': state = ""; break;
                case 'x':
                    notice.onDisconnectRequested();
                    state = "disconnected";
                    break;
                default: state = "disconnected"; break;
            }
            auto b = notice.onPoll(state, "why " + std::string(1, *p));
            if (!b) {
                got += '.';
            } else if (b->title == "连接已断开") {
                got += 'L';
                EXPECT_EQ(b->text, "why " + std::string(1, *p)) << c.name << ": the reason is what the window shows";
            } else {
                EXPECT_EQ(b->title, "已重新连接") << c.name;
                got += 'R';
            }
        }
        EXPECT_EQ(got, c.balloons) << c.name << " (" << c.polls << ")";
    }
}

}  // namespace
}  // namespace brivel::ui
