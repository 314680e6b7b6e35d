// The client's main window in this process, without a service: what it makes before its first
// paint and what comes after.
#include <gtest/gtest.h>

#include <windows.h>

#include <wtsapi32.h>

#include <atomic>
#include <thread>

#include "ipc/contract.h"
#include "ipcclient/client.h"
#include "support/fake_time.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "ui/toolkit.h"
#include "ui/user_prefs.h"
#include "ui/window.h"
#include "version.h"

namespace brivel::ui {
namespace {

void pumpUntil(const bool& done) {
    ASSERT_TRUE(testing::Eventually([&] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        return done;
    }));
}

std::vector<int> tabOrderFrom(HWND main, HWND first, size_t count) {
    std::vector<int> ids;
    for (HWND h = first; h && ids.size() < count; h = GetNextDlgTabItem(main, h, FALSE)) ids.push_back(GetDlgCtrlID(h));
    return ids;
}

// The fields' edits are not in the first paint (the system's controls library loads with them):
// they come with the window's first idle moment, or earlier when a press needs the form. Either
// way they are made once and take their place in the Tab order.
TEST(MainWindow, FieldEditsComeAfterTheFirstPaintOrWithAPressOnce) {
    const bool autostart = autostartPref();
    setAutostartPref(false);  // the window leaves no log-on entry for the test program
    ASSERT_TRUE(tk::App::Get().init());
    auto* w = new Window(kVersion, /*startupOnly=*/false);  // lives until the process ends, as in the program
    ASSERT_TRUE(w->build());
    HWND main = w->mainWindow()->hwnd();
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(GetDlgItem(main, kIdServer), nullptr);

    // "连 接" pressed before that moment reads the form through the edits, made for it; the fields
    // are empty, so the window says what to fill in.
    std::thread answer([] {
        HWND box = nullptr;
        ASSERT_TRUE(testing::Eventually([&] { return (box = FindWindowW(L"#32770", L"Brivel Client")) != nullptr; }));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    HWND connect = GetDlgItem(main, kIdConnect);
    ASSERT_NE(connect, nullptr);
    SendMessageW(connect, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(connect, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    answer.join();
    HWND server = GetDlgItem(main, kIdServer);
    ASSERT_NE(server, nullptr);

    bool idle = false;
    tk::App::Get().whenIdle([&idle] { idle = true; });
    pumpUntil(idle);
    EXPECT_EQ(GetDlgItem(main, kIdServer), server);  // not made again at the idle moment
    int edits = 0;
    for (HWND h = GetWindow(main, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(h, cls, 16);
        if (lstrcmpiW(cls, L"Edit") == 0) ++edits;
    }
    EXPECT_EQ(edits, 4);
    EXPECT_EQ(tabOrderFrom(main, server, 6),
              (std::vector<int>{kIdServer, kIdNetwork, kIdSecret, kIdShowSecret, kIdVip, kIdProto}));
    setAutostartPref(autostart);
}

// After sleep or a locked screen the window asks for the status at once, not at the end of its
// interval: its clock here never gets there, so every request after the first comes from a wake-up.
TEST(MainWindow, WakingFromSleepAndUnlockingTheSessionAskForTheStatusAtOnce) {
    const bool autostart = autostartPref();
    setAutostartPref(false);
    testing::TempDir dir;
    const std::string pipe = testing::TestPipeName(dir);
    testing::ScopedEnv pipeEnv(ipc::kPipeNameEnv, pipe);
    testing::ScopedEnv rootEnv(ipc::kDataRootEnv, dir.path());
    ipcclient::SetServerCheck([](platform::Conn&) { return true; });
    std::atomic<int> statusCalls{0};
    testing::ScriptedServer server(pipe, [&](const std::string& line) {
        if (line.find("\"status\"") != std::string::npos) ++statusCalls;
        return std::string(R"({"id":1,"ok":true,"result":{"state":"connected","net":{"vip":"10.126.0.7"}}})") + "\n";
    });
    ASSERT_TRUE(tk::App::Get().init());
    auto* time = new testing::FakeTime;  // the window and its tasks live until the process ends
    auto* w = new Window(kVersion, /*startupOnly=*/false, time);
    ASSERT_TRUE(w->build());
    w->start();
    HWND main = w->mainWindow()->hwnd();
    auto pumpUntilCalls = [&](int n) {
        return testing::Eventually([&] {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            return statusCalls.load() >= n;
        });
    };
    ASSERT_TRUE(pumpUntilCalls(1));
    EXPECT_EQ(SendMessageW(main, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), TRUE);
    ASSERT_TRUE(pumpUntilCalls(2));
    SendMessageW(main, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);  // follows the first: no second poll
    SendMessageW(main, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
    SendMessageW(main, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
    ASSERT_TRUE(pumpUntilCalls(3));
    EXPECT_EQ(statusCalls.load(), 3);
    ipcclient::SetServerCheck(nullptr);
    w->mainWindow()->hide();
    setAutostartPref(autostart);
}

}  // namespace
}  // namespace brivel::ui
