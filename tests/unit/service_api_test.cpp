// The pure parts of the service's methods: the state a status reports and holds, the mask
// getConfig puts on the secret and what a secret sent back means. The methods themselves are
// tested through the server.
#include <gtest/gtest.h>

#include "svc/service_api.h"

namespace brivel::svc {
namespace {

TEST(DeriveState, FromTheHeldStateTheCoreAndThePoller) {
    const struct {
        const char* held;
        bool running;
        const char* vip;
        const char* coreError;
        const char* reported;
        const char* store;
    } table[] = {
        // A running core with a virtual IP is connected; the word is stored when it changes.
        {"connecting", true, "10.126.0.7", "", "connected", "connected"},
        {"connected", true, "10.126.0.7", "", "connected", ""},
        {"error", true, "10.126.0.7", "", "connected", "connected"},
        // Running without one: connecting, also after having been connected.
        {"connected", true, "", "", "connecting", "connecting"},
        {"disconnected", true, "", "", "connecting", "connecting"},
        {"connecting", true, "", "", "connecting", ""},
        // A stopped core: the held word, except that an error shows over "disconnected" without
        // being stored.
        {"disconnected", false, "", "启动内核失败", "error", ""},
        {"disconnected", false, "", "", "disconnected", ""},
        {"connecting", false, "", "启动内核失败", "connecting", ""},
        {"error", false, "10.126.0.7", "", "error", ""},
    };
    for (const auto& row : table) {
        CoreSnapshot core;
        core.running = row.running;
        core.lastErr = row.coreError;
        PeerSnapshot peers;
        peers.vip = row.vip;
        const DerivedState d = DeriveState(row.held, core, peers);
        EXPECT_EQ(d.reported, row.reported) << row.held << " running=" << row.running << " vip=" << row.vip;
        EXPECT_EQ(d.store, row.store) << row.held << " running=" << row.running << " vip=" << row.vip;
    }
}

TEST(MaskSecret, OnlyWhetherThereIsOne) {
    EXPECT_EQ(MaskSecret(""), "");
    EXPECT_EQ(MaskSecret("a"), "****");
    EXPECT_EQ(MaskSecret("a-rather-long-secret-0123456789"), "****");
}

// Only the unchanged mask of the secret stored now keeps that secret; any other text is a secret.
TEST(MeantSecret, OnlyTheExactMaskKeepsTheStoredSecret) {
    const struct {
        const char* sent;
        const char* stored;
        const char* meant;
    } table[] = {
        {"****", "abc", "abc"},                // 3 bytes, sent back masked
        {"****", "0123456789", "0123456789"},  // 10 bytes
        {"pa*ss", "0123456789", "pa*ss"},
        {"ab****", "0123456789", "ab****"},  // not the mask
        {"****x", "0123456789", "****x"},
        {"01****89", "0123456789", "01****89"},  // a longer mask the service never shows
        {"*", "abc", "*"},
        {"****", "", "****"},  // nothing stored: no mask to send back
        {"", "abc", ""},
        {"new-secret", "abc", "new-secret"},
    };
    for (const auto& row : table)
        EXPECT_EQ(MeantSecret(row.sent, row.stored), row.meant) << row.sent << " / " << row.stored;
}

}  // namespace
}  // namespace brivel::svc
