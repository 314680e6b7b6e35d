// The pipe's shares as a table of callers: what each may hold, and how often a refusal is logged.
#include <gtest/gtest.h>

#include <initializer_list>

#include "svc/pipe_shares.h"

namespace brivel::svc {
namespace {

using namespace std::chrono_literals;
using platform::PeerIdentity;
using Time = PipeShares::TimePoint;

// Small numbers, so that each share ends at a different count: 2 per process, 3 per user, and 5 of
// the 7 connections for everyone but administrators.
constexpr ShareLimits kLimits{7, 2, 3, 2};

const PeerIdentity kAlice1{101, "S-1-5-21-1-1001", false};
const PeerIdentity kAlice2{102, "S-1-5-21-1-1001", false};
const PeerIdentity kAlice3{103, "S-1-5-21-1-1001", false};
const PeerIdentity kBob1{201, "S-1-5-21-1-1002", false};
const PeerIdentity kBob2{202, "S-1-5-21-1-1002", false};
const PeerIdentity kAdmin1{301, "S-1-5-21-1-500", true};
const PeerIdentity kAdmin2{302, "S-1-5-21-1-500", true};
const PeerIdentity kSystem{4, "S-1-5-18", true};
// Refused identification: whatever process it names, it is one user with no privilege.
const PeerIdentity kAnon1{401, "", false};
const PeerIdentity kAnon2{402, "", false};
// A client that would claim a privilege it cannot show (no identified user) gets none.
const PeerIdentity kAnonClaiming{403, "", true};
// Bob reporting Alice's process id: counted within Bob, not against Alice's window.
const PeerIdentity kBobAsAlice1{101, "S-1-5-21-1-1002", false};

struct Step {
    const char* what;
    const PeerIdentity* caller;
    bool connect;  // false: one of the caller's connections ends
    ShareRefusal expect;
};

void play(const char* story, std::initializer_list<Step> steps) {
    PipeShares shares(kLimits);
    for (const Step& s : steps) {
        if (!s.connect) {
            shares.release(*s.caller);
            continue;
        }
        const ShareVerdict v = shares.admit(*s.caller, Time{});
        EXPECT_EQ(static_cast<int>(v.refusal), static_cast<int>(s.expect))
            << story << ": " << s.what << " (pid " << s.caller->pid << ", " << shares.held() << " held)";
    }
}

constexpr auto kIn = ShareRefusal::None;

TEST(PipeShares, EachCallerHoldsItsShareAndTheReserveIsForAdministrators) {
    play("users and the reserve",
         {
             {"a process holds its share", &kAlice1, true, kIn},
             {"", &kAlice1, true, kIn},
             {"and not one more", &kAlice1, true, ShareRefusal::Process},
             {"the user's next process", &kAlice2, true, kIn},
             {"the user's share is full", &kAlice3, true, ShareRefusal::User},
             {"for a process with room of its own too", &kAlice2, true, ShareRefusal::User},
             {"a pid that names Alice's window only costs Bob", &kBobAsAlice1, true, kIn},
             {"", &kBob2, true, kIn},
             {"five held by others than administrators: the rest is reserved", &kBob1, true, ShareRefusal::Reserve},
             {"an administrator reaches the reserve", &kAdmin1, true, kIn},
             {"SYSTEM too", &kSystem, true, kIn},
             {"one of Alice's ends", &kAlice1, false, kIn},
             {"its place goes to anyone with room in their shares", &kBob1, true, kIn},
             {"and the next is the reserve again", &kAlice2, true, ShareRefusal::Reserve},
         });
    play("administrators", {
                               {"", &kAdmin1, true, kIn},
                               {"", &kAdmin1, true, kIn},
                               {"keep the per-process share", &kAdmin1, true, ShareRefusal::Process},
                               {"but have no per-user share", &kAdmin2, true, kIn},
                               {"", &kAdmin2, true, kIn},
                               {"", &kSystem, true, kIn},
                               {"nor a limit of five", &kSystem, true, kIn},
                           });
    // Were they one more user, one account's processes could take its own share and theirs, and
    // leave every other user's window only the reserve.
    play("unidentified callers",
         {
             {"get no place", &kAnon1, true, ShareRefusal::Unidentified},
             {"whichever process they name", &kAnon2, true, ShareRefusal::Unidentified},
             {"nor for a privilege they claim", &kAnonClaiming, true, ShareRefusal::Unidentified},
             {"", &kAlice1, true, kIn},
             {"", &kAlice1, true, kIn},
             {"", &kAlice2, true, kIn},
             {"another user still gets in beside a full share", &kBob1, true, kIn},
             {"", &kBob2, true, kIn},
         });
}

TEST(PipeShares, SharesComeBackWhenConnectionsEnd) {
    PipeShares shares(kLimits);
    const Time now{};
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(shares.admit(kAlice1, now).admitted());
        ASSERT_TRUE(shares.admit(kAlice1, now).admitted());
        EXPECT_FALSE(shares.admit(kAlice1, now).admitted());
        shares.release(kAlice1);
        shares.release(kAlice1);
        EXPECT_EQ(shares.held(), 0u);
    }
    // Giving back what was never counted in changes nothing.
    shares.release(kBob1);
    ASSERT_TRUE(shares.admit(kBob1, now).admitted());
    shares.release(kAlice1);
    EXPECT_EQ(shares.held(), 1u);
}

TEST(PipeShares, ARefusalSaysWhichShareAndIsLoggedOnceAMinutePerUser) {
    PipeShares shares(kLimits);
    const Time t0 = Time{} + 1h;
    ASSERT_TRUE(shares.admit(kAlice1, t0).admitted());
    ASSERT_TRUE(shares.admit(kAlice1, t0).admitted());
    ShareVerdict first = shares.admit(kAlice1, t0);
    EXPECT_EQ(first.refusal, ShareRefusal::Process);
    EXPECT_EQ(first.held, 2u);
    EXPECT_EQ(first.limit, 2u);
    EXPECT_TRUE(first.log);
    EXPECT_EQ(first.unlogged, 0u);
    // Within the minute: neither the same process nor another of the same user is logged again.
    EXPECT_FALSE(shares.admit(kAlice1, t0 + 10s).log);
    ASSERT_TRUE(shares.admit(kAlice2, t0 + 10s).admitted());
    EXPECT_FALSE(shares.admit(kAlice2, t0 + 20s).admitted());  // Alice's share is full
    EXPECT_FALSE(shares.admit(kAlice3, t0 + 59s).log);
    // Another user is logged on its own.
    ASSERT_TRUE(shares.admit(kBob1, t0 + 59s).admitted());
    ASSERT_TRUE(shares.admit(kBob1, t0 + 59s).admitted());
    EXPECT_TRUE(shares.admit(kBob1, t0 + 59s).log);
    // A minute after Alice's last logged refusal: logged, with the ones left out meanwhile.
    const ShareVerdict later = shares.admit(kAlice1, t0 + 60s);
    EXPECT_TRUE(later.log);
    EXPECT_EQ(later.unlogged, 3u);
    EXPECT_FALSE(shares.admit(kAlice1, t0 + 61s).log);
}

}  // namespace
}  // namespace brivel::svc
