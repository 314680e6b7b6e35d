// The client's main window in this process, without a service: what it makes before its first
// paint and what comes after.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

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

}  // namespace
}  // namespace brivel::ui
