// The settings form on its own in a window: what comes before its edits waits for them, a read
// makes them, and settings that come later leave what was typed.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32_util.h"
#include "tk/toolkit.h"
#include "ui/client_look.h"
#include "ui/managed_look.h"
#include "ui/settings_form.h"
#include "ui/window_ids.h"
#include "window_probe.h"

namespace brivel::ui {
namespace {

std::string textOf(HWND h) {
    wchar_t buf[256] = {};
    GetWindowTextW(h, buf, 256);
    return win32::Narrow(buf);
}

bool readOnly(HWND h) {
    return (GetWindowLongPtrW(h, GWL_STYLE) & ES_READONLY) != 0;
}

ipc::Config stored(std::string controller, std::string network, std::string vip) {
    ipc::Config cfg;
    cfg.Controller = std::move(controller);
    cfg.Port = 9000;
    cfg.Network = std::move(network);
    cfg.Secret = "****";
    cfg.VIP = std::move(vip);
    cfg.Protocol = "quic";
    return cfg;
}

// The window shows the stored settings and the policy while it builds, long before the edits: both
// reach the edits when the first read makes them, the policy first (its fields are read-only with
// their tips), and the settings count as shown once.
TEST(SettingsForm, WhatCameBeforeTheEditsIsOnThemWhenAReadMakesThem) {
    ASSERT_TRUE(tk::App::Get().init(ClientLook()));
    auto made = tk::MainWindow::New("settings form");
    ASSERT_TRUE(made) << made.error().message;
    std::unique_ptr<tk::MainWindow> win = std::move(*made);
    win->setLayout(tk::vboxLayout(tk::Margins{}, 0));
    std::vector<ipc::Config> edited;
    std::vector<int> picked;
    int failures = 0;
    SettingsForm form({.protocolPicked = [&](int i) { picked.push_back(i); },
                       .edited = [&](const ipc::Config& c) { edited.push_back(c); },
                       .editsFailed = [&](const Error&) { ++failures; }});
    ASSERT_TRUE(form.build(win.get(), win.get()));
    HWND main = win->hwnd();

    ManagedLook look;
    look.network.locked = true;
    look.network.tip = "组织策略设置: 网络名称 (Network)";
    form.showManaged(look);
    form.show(stored("10.0.0.1", "corp", "10.126.0.9"));
    EXPECT_EQ(GetDlgItem(main, kIdServer), nullptr) << "no edits before the first read or idle moment";
    EXPECT_TRUE(edited.empty()) << "settings waiting for the edits are no change of the form yet";

    const ipc::Config read = form.config();
    EXPECT_EQ(read, stored("10.0.0.1", "corp", "10.126.0.9"));
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0], read);
    HWND server = GetDlgItem(main, kIdServer), network = GetDlgItem(main, kIdNetwork);
    HWND vip = GetDlgItem(main, kIdVip);
    ASSERT_TRUE(server && network && vip);
    EXPECT_EQ(textOf(server), "10.0.0.1:9000");
    EXPECT_TRUE(readOnly(network));
    EXPECT_FALSE(readOnly(server));
    ASSERT_TRUE(form.toolTips());
    EXPECT_EQ(form.toolTips()->textOf(network), look.network.tip);

    // Made once: a second read finds the same edits and shows nothing again.
    form.ensureEdits();
    (void)form.config();
    EXPECT_EQ(GetDlgItem(main, kIdServer), server);
    EXPECT_EQ(testing::EditControlsIn(main), 4);
    EXPECT_EQ(failures, 0) << "nothing tried to make them again";
    EXPECT_EQ(edited.size(), 1u);

    // Typed into the server and the network field (read-only to the user, but a text can still be
    // put there): the next settings leave the typed server and replace the network, which the
    // policy sets.
    SetWindowTextW(server, L"typed.example");
    SetWindowTextW(network, L"typed-net");
    ASSERT_EQ(edited.size(), 3u) << "each typed change goes to the controller";
    EXPECT_EQ(edited.back().Controller, "typed.example");
    form.show(stored("10.0.0.2", "corp2", "10.126.0.5"));
    EXPECT_EQ(textOf(server), "typed.example");
    EXPECT_EQ(textOf(network), "corp2");
    EXPECT_EQ(textOf(vip), "10.126.0.5");
    ASSERT_EQ(edited.size(), 4u) << "the changes the settings made are told once, after all of them";
    EXPECT_EQ(edited.back().Network, "corp2");
    EXPECT_TRUE(picked.empty()) << "settings shown are no protocol the user picked";
}

}  // namespace
}  // namespace brivel::ui
