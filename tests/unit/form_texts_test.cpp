// Which of the settings form's texts arriving settings replace: typed texts stay unless the policy
// sets the field, and a field without a text in the settings keeps what it holds.
#include <gtest/gtest.h>

#include "ui/form_texts.h"

namespace brivel::ui {
namespace {

ipc::Config settings(std::string controller, int port, std::string network, std::string secret, std::string vip) {
    ipc::Config cfg;
    cfg.Controller = std::move(controller);
    cfg.Port = port;
    cfg.Network = std::move(network);
    cfg.Secret = std::move(secret);
    cfg.VIP = std::move(vip);
    return cfg;
}

ManagedLook locking(bool server, bool network, bool secret, bool vip) {
    ManagedLook look;
    look.server.locked = server;
    look.network.locked = network;
    look.secret.locked = secret;
    look.vip.locked = vip;
    return look;
}

// One keeper through a run of arrivals, as the window sees them: each step says what the fields
// show when settings come and what the keeper has put into them afterwards.
TEST(FormTextKeeper, TypedTextsStayUnlessThePolicySetsTheField) {
    const std::nullopt_t keep = std::nullopt;
    const struct {
        const char* what;
        ipc::Config cfg;
        ManagedLook look;
        FormTexts shown;
        FormTextChanges want;
    } steps[] = {
        {"typed before anything came: only the untouched fields fill, empty texts too",
         settings("10.0.0.1", 11010, "office", "", "10.126.0.9"),
         locking(false, false, false, false),
         {"", "", "", "10.126.0.42"},
         {"10.0.0.1:11010", "office", "", keep}},
        {"the same settings again: nothing was typed since, so each takes them again",
         settings("10.0.0.1", 11010, "office", "", "10.126.0.9"),
         locking(false, false, false, false),
         {"10.0.0.1:11010", "office", "", "10.126.0.42"},
         {"10.0.0.1:11010", "office", "", keep}},
        {"the network typed into; new settings change the rest",
         settings("10.0.0.2", 9000, "lab", "****", "10.126.0.9"),
         locking(false, false, false, false),
         {"10.0.0.1:11010", "home", "", "10.126.0.42"},
         {"10.0.0.2:9000", keep, "****", keep}},
        {"no controller stored: the server field keeps its text",
         settings("", 0, "lab", "****", "10.126.0.9"),
         locking(false, false, false, false),
         {"10.0.0.2:9000", "home", "****", "10.126.0.42"},
         {keep, keep, "****", keep}},
        {"the policy sets the typed fields: they take its values",
         settings("10.0.0.3", 11010, "corp", "****", "10.126.0.7"),
         locking(true, true, false, true),
         {"typed", "home", "****", "10.126.0.42"},
         {"10.0.0.3:11010", "corp", "****", "10.126.0.7"}},
        {"typed back to what was put: untouched again",
         settings("10.0.0.3", 11010, "corp2", "****", "10.126.0.8"),
         locking(false, false, false, false),
         {"10.0.0.3:11010", "corp", "****", "10.126.0.7"},
         {"10.0.0.3:11010", "corp2", "****", "10.126.0.8"}},
    };
    FormTextKeeper keeper;
    for (const auto& step : steps) {
        EXPECT_EQ(keeper.arrive(step.cfg, step.look, step.shown), step.want) << step.what;
    }
}

}  // namespace
}  // namespace brivel::ui
