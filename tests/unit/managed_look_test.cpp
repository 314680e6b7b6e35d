// What the window makes of getConfig's managed fields: read-only fields with the policies named,
// disconnect hidden under always-on, and the status line's manager.
#include <gtest/gtest.h>

#include "ui/managed_look.h"

namespace brivel::ui {
namespace {

ipc::Managed managed(std::vector<std::string> fields, std::string by = "", bool alwaysOn = false) {
    return ipc::Managed{std::move(fields), std::move(by), alwaysOn};
}

TEST(ManagedLook, EachFieldIsLockedByTheSettingsItHoldsAndNamesTheirPolicies) {
    const struct {
        std::vector<std::string> fields;
        bool server, network, secret, vip, proto;
    } rows[] = {
        {{}, false, false, false, false, false},
        {{"controller"}, true, false, false, false, false},
        {{"port"}, true, false, false, false, false},  // the port is part of the controller's field
        {{"network", "secret"}, false, true, true, false, false},
        {{"vip", "protocol"}, false, false, false, true, true},
        {{"controller", "port", "network", "secret", "vip", "protocol"}, true, true, true, true, true},
    };
    for (const auto& row : rows) {
        const ManagedLook look = ComputeManagedLook(managed(row.fields));
        const std::string what = ::testing::PrintToString(row.fields);
        EXPECT_EQ(look.server.locked, row.server) << what;
        EXPECT_EQ(look.network.locked, row.network) << what;
        EXPECT_EQ(look.secret.locked, row.secret) << what;
        EXPECT_EQ(look.vip.locked, row.vip) << what;
        EXPECT_EQ(look.proto.locked, row.proto) << what;
        for (const auto* f : {&look.server, &look.network, &look.secret, &look.vip, &look.proto})
            EXPECT_EQ(f->tip.empty(), !f->locked) << what;
    }
    const ManagedLook look = ComputeManagedLook(managed({"controller", "port", "secret", "protocol"}));
    EXPECT_EQ(look.server.tip, "组织策略设置: 主控地址 (Controller), 主控端口 (Port)");
    // Either value may have held the secret: the window cannot tell which.
    EXPECT_EQ(look.secret.tip, "组织策略设置: 网络密钥 (Secret), 网络密钥文件 (SecretFile)");
    EXPECT_EQ(look.proto.tip, "组织策略设置: 隧道协议 (Protocol)");
}

TEST(ManagedLook, TheStatusLineNamesTheManagerAndAlwaysOnHidesDisconnect) {
    EXPECT_EQ(ComputeManagedLook(managed({})), ManagedLook{});  // no policy: the window as it always was
    EXPECT_EQ(ComputeManagedLook(managed({}, "Contoso IT")).footer, "由 Contoso IT 管理");
    EXPECT_EQ(ComputeManagedLook(managed({"network"})).footer, "由组织策略管理");
    const ManagedLook on = ComputeManagedLook(managed({}, "", true));
    EXPECT_TRUE(on.hideDisconnect);
    EXPECT_EQ(on.footer, "由组织策略管理");
    EXPECT_FALSE(ComputeManagedLook(managed({"network"}, "Contoso IT")).hideDisconnect);
}

}  // namespace
}  // namespace brivel::ui
