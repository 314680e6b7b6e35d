// The client's main window in this process, without a service: what it makes before its first
// paint and what comes after.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <wtsapi32.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipc/contract.h"
#include "ipcclient/client.h"
#include "platform/locations.h"
#include "platform/win32_util.h"
#include "support/fake_time.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "text_size_probe.h"
#include "tk/notify_icon.h"
#include "tk/toolkit.h"
#include "ui/appearance.h"
#include "ui/client_look.h"
#include "ui/display.h"
#include "ui/geometry.h"
#include "ui/hero_panel.h"
#include "ui/palette.h"
#include "ui/peer_table.h"
#include "ui/system_look.h"
#include "ui/user_prefs.h"
#include "ui/window.h"
#include "version.h"
#include "window_probe.h"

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
    ASSERT_TRUE(tk::App::Get().init(brivel::ui::ClientLook()));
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
    EXPECT_EQ(testing::EditControlsIn(main), 4);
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
    testing::ScopedEnv pipeEnv(platform::kPipeNameEnv, pipe);
    testing::ScopedEnv rootEnv(platform::kDataRootEnv, dir.path());
    ipcclient::SetServerCheck([](platform::Conn&) { return true; });
    std::atomic<int> statusCalls{0};
    testing::ScriptedServer server(pipe, [&](const std::string& line) {
        if (line.find("\"status\"") != std::string::npos) ++statusCalls;
        return std::string(R"({"id":1,"ok":true,"result":{"state":"connected","net":{"vip":"10.126.0.7"}}})") + "\n";
    });
    ASSERT_TRUE(tk::App::Get().init(brivel::ui::ClientLook()));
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

// Stands in for the shell's notification area: what the window's icon last said.
struct ShellRecord {
    std::mutex mu;
    std::wstring tip;
    std::vector<std::wstring> balloons;
};
ShellRecord shellRecord;
BOOL WINAPI recordingShell(DWORD message, PNOTIFYICONDATAW nid) {
    std::lock_guard lock(shellRecord.mu);
    if ((message == NIM_ADD || message == NIM_MODIFY) && (nid->uFlags & NIF_TIP)) shellRecord.tip = nid->szTip;
    if (message == NIM_MODIFY && (nid->uFlags & NIF_INFO)) shellRecord.balloons.emplace_back(nid->szInfo);
    return TRUE;
}

// The user's values in a scratch key for the test's length.
struct ScratchPrefs {
    std::wstring key = L"Software\\Brivel-test-" + std::to_wstring(GetCurrentProcessId());
    ScratchPrefs() {
        RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
        SetAutostartKeys({key, key + L"\\Run"});
        setAutostartPref(false);
    }
    ~ScratchPrefs() {
        SetAutostartKeys({});
        RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    }
};

// The menu opened from the tray, seen from another thread: its place and its first line; then
// closed with Escape.
struct OpenMenu {
    RECT place{};
    std::wstring first;
    UINT firstState = 0;
};
std::thread closeMenuWhenOpen(OpenMenu& seen) {
    return std::thread([&seen] {
        HWND menu = nullptr;
        testing::Eventually(
            [&] { return (menu = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(menu); });
        if (!menu) return;
        GetWindowRect(menu, &seen.place);
        if (auto hmenu = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0))) {
            wchar_t text[128] = {};
            GetMenuStringW(hmenu, 0, text, 128, MF_BYPOSITION);
            seen.first = text;
            seen.firstState = GetMenuState(hmenu, 0, MF_BYPOSITION);
        }
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    });
}

// The tray, through its seam: Enter or Space on the icon and "显示主窗口" bring the window back, a
// minimized one restored; the tooltip and the menu's first line say the state; the menu opened
// from the keyboard comes up at the icon's place, not at the pointer; the first close to the tray
// tells once how to leave.
TEST(MainWindow, TrayFromTheKeyboardRestoresAndSaysTheState) {
    ScratchPrefs prefs;
    testing::ScopedEnv pipe(platform::kPipeNameEnv, testing::UniqueName("\\\\.\\pipe\\brivel-tray-test"));
    tk::NotifyIcon::SetShellForTests(recordingShell);
    struct Restore {
        ~Restore() { tk::NotifyIcon::SetShellForTests(nullptr); }
    } restore;
    ASSERT_TRUE(tk::App::Get().init(brivel::ui::ClientLook()));
    auto* w = new Window(kVersion, /*startupOnly=*/true);  // lives until the process ends, as in the program
    ASSERT_TRUE(w->build());
    bool idle = false;
    tk::App::Get().whenIdle([&idle] { idle = true; });
    pumpUntil(idle);
    tk::NotifyIcon* tray = w->tray();
    ASSERT_TRUE(tray && tray->added());
    HWND main = w->mainWindow()->hwnd();
    EXPECT_FALSE(IsWindowVisible(main)) << "started for the tray";
    auto callback = [&](UINT event, int x = 0, int y = 0) {
        SendMessageW(main, tk::NotifyIcon::kCallbackMessage, MAKEWPARAM(x, y), MAKELPARAM(event, tray->id()));
    };

    callback(NIN_KEYSELECT);
    EXPECT_TRUE(IsWindowVisible(main));
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(main));
    SendMessageW(main, WM_COMMAND, tk::NotifyIcon::kCommandBase + kTrayShow, 0);
    EXPECT_FALSE(IsIconic(main)) << "\"显示主窗口\" restores a minimized window";
    ShowWindow(main, SW_MINIMIZE);
    callback(NIN_SELECT);
    EXPECT_FALSE(IsIconic(main)) << "so does a click on the icon";
    EXPECT_TRUE(IsWindowVisible(main));

    // The menu's entries in their places.
    const auto& items = tray->actions();
    const std::pair<int, const char*> places[] = {{kTrayShow, "显示主窗口"},
                                                  {kTrayCopyIp, "复制本机 IP"},
                                                  {kTrayConnect, "连接"},
                                                  {kTrayDisconnect, "断开"},
                                                  {kTrayUninstall, "卸载组网服务…"},
                                                  {kTrayLogs, "查看日志"},
                                                  {kTrayReport, "导出诊断信息…"},
                                                  {kTrayExit, "退出"}};
    for (const auto& [place, text] : places) EXPECT_EQ(items[place]->text, text) << place;

    // The state in the tooltip and on the menu's first line, per state.
    auto status = [](const std::string& state, const std::string& vip, size_t peers) {
        ipc::Status s;
        s.State = state;
        s.Net.VIP = vip;
        auto list = std::make_shared<ipc::PeerList>(peers);
        for (size_t i = 0; i < peers; ++i) (*list)[i].IP = "10.126.0." + std::to_string(i + 2);
        s.Net.Peers = list;
        return s;
    };
    EXPECT_EQ(items[kTrayState]->text, "未连接");
    const struct {
        ipc::Status status;
        std::optional<Error> error;
        bool installed;
        std::string line;
        bool copyIp;
    } states[] = {
        {status("connected", "10.126.0.135", 5), std::nullopt, true, "已连接 · 5 个节点 · 10.126.0.135", true},
        {status("connecting", "", 2), std::nullopt, true, "连接中 · 2 个节点", false},
        {status("error", "", 0), std::nullopt, true, "错误", false},
        {status("disconnected", "", 0), std::nullopt, true, "未连接", false},
        {ipc::Status{}, ipcclient::ErrNotRunning(), true, "服务未运行", false},
        {ipc::Status{}, ipcclient::ErrNotRunning(), false, "服务未安装", false},
        {status("connected", "10.126.0.135", 5), std::nullopt, true, "已连接 · 5 个节点 · 10.126.0.135", true},
    };
    for (const auto& c : states) {
        w->controller().showStatus(c.status, c.error, c.installed);
        EXPECT_EQ(items[kTrayState]->text, c.line);
        EXPECT_FALSE(items[kTrayState]->enabled);
        EXPECT_EQ(items[kTrayCopyIp]->enabled, c.copyIp) << c.line;
        std::lock_guard lock(shellRecord.mu);
        EXPECT_EQ(shellRecord.tip, win32::Widen("Brivel · " + c.line));
    }
    // "复制本机 IP" puts it on the clipboard.
    if (OpenClipboard(main)) {
        EmptyClipboard();
        CloseClipboard();
    }
    SendMessageW(main, WM_COMMAND, tk::NotifyIcon::kCommandBase + kTrayCopyIp, 0);
    std::wstring copied;
    if (OpenClipboard(main)) {
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            copied = static_cast<const wchar_t*>(GlobalLock(h));
            GlobalUnlock(h);
        }
        CloseClipboard();
    }
    EXPECT_EQ(copied, L"10.126.0.135");

    // The keyboard's menu at the icon's place that the notification area gives, wherever the
    // pointer is; its first line is the state, greyed.
    SetCursorPos(5, 5);
    OpenMenu seen;
    std::thread closer = closeMenuWhenOpen(seen);
    callback(WM_CONTEXTMENU, 300, 250);
    closer.join();
    const bool rightToLeft = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0;
    EXPECT_NEAR(rightToLeft ? seen.place.right : seen.place.left, 300, 2);
    EXPECT_NEAR(seen.place.top, 250, 2);
    EXPECT_EQ(seen.first, L"已连接 · 5 个节点 · 10.126.0.135");
    EXPECT_TRUE(seen.firstState & MF_GRAYED);

    // Closed to the tray: one balloon says so and how to leave, the first time in this profile only.
    {
        std::lock_guard lock(shellRecord.mu);
        shellRecord.balloons.clear();  // (the states above may have told of a lost connection)
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(testing::Eventually([&] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        return !IsWindowVisible(main);
    }));
    {
        std::lock_guard lock(shellRecord.mu);
        ASSERT_EQ(shellRecord.balloons.size(), 1u);
        EXPECT_NE(shellRecord.balloons[0].find(L"仍在通知区域运行"), std::wstring::npos);
        EXPECT_NE(shellRecord.balloons[0].find(L"「退出」"), std::wstring::npos);
    }
    callback(NIN_KEYSELECT);
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(main));
    std::lock_guard lock(shellRecord.mu);
    EXPECT_EQ(shellRecord.balloons.size(), 1u) << "told once";
    EXPECT_TRUE(readUserFlag(L"TrayHintShown", false)) << "and remembered for the next start";
}

// Where a part the window paints is, in the screen, as a screen reader is told.
RECT paintedPlace(HWND main, int id) {
    RECT out{};
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(main, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&acc))))
        return out;
    VARIANT child{};
    child.vt = VT_I4;
    child.lVal = tk::kBoxItemIdBase + id;
    long x = 0, y = 0, w = 0, h = 0;
    if (SUCCEEDED(acc->accLocation(&x, &y, &w, &h, child))) out = RECT{x, y, x + w, y + h};
    acc->Release();
    return out;
}

RECT screenRect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

// What the screen shows of a rectangle of the window, as 0x00BBGGRR values row by row.
std::vector<uint32_t> shotOf(HWND main, const RECT& onScreen) {
    RECT win{};
    GetWindowRect(main, &win);
    const int w = onScreen.right - onScreen.left, h = onScreen.bottom - onScreen.top;
    std::vector<uint32_t> out;
    if (w <= 0 || h <= 0) return out;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, onScreen.left, onScreen.top, SRCCOPY);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(GetPixel(mem, x, y));
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return out;
}

// A window of its own for a test, built in the client's look: the windows of the tests before stay
// (they live until the process ends), out of the way.
Window* windowAlone() {
    if (!tk::App::Get().init(brivel::ui::ClientLook())) return nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(), [](HWND h, LPARAM) -> BOOL { return ShowWindow(h, SW_HIDE), TRUE; }, 0);
    auto* w = new Window(kVersion, /*startupOnly=*/false);
    return w->build() ? w : nullptr;
}

// Windows' dark mode reaches the open window at once, without a restart, and the tray's choice of
// look overrides it; back to light, every pixel is the light look's again. (High contrast takes
// the system's colours the same way; Wine cannot switch its themes on.)
TEST(MainWindow, TheLookFollowsWindowsAtOnceAndTheTraysChoiceOverridesIt) {
    ScratchPrefs prefs;
    tk::NotifyIcon::SetShellForTests(recordingShell);
    struct Restore {
        ~Restore() { tk::NotifyIcon::SetShellForTests(nullptr); }
    } restore;
    const std::wstring personalize = prefs.key + L"\\Personalize";
    SetSystemLookKeys({personalize, prefs.key + L"\\Accessibility"});
    auto setAppsLight = [&](DWORD light) {
        HKEY k = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, personalize.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
        RegSetValueExW(k, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&light), sizeof light);
        RegCloseKey(k);
    };
    testing::ScopedEnv pipe(platform::kPipeNameEnv, testing::UniqueName("\\\\.\\pipe\\brivel-look-test"));
    auto* w = windowAlone();
    ASSERT_TRUE(w);
    HWND main = w->mainWindow()->hwnd();
    w->mainWindow()->show();
    SetForegroundWindow(main);
    auto settle = [&] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        RedrawWindow(main, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    };
    // The page's colour, in the status line's corner, and the peer table's card.
    auto page = [&] {
        settle();
        RECT c{};
        GetClientRect(main, &c);
        POINT at{2, c.bottom - 3};
        ClientToScreen(main, &at);
        return shotOf(main, RECT{at.x, at.y, at.x + 1, at.y + 1}).at(0);
    };
    const std::vector<uint32_t> lightShot = [&] {
        settle();
        return shotOf(main, screenRect(main));
    }();
    EXPECT_EQ(page(), LightPalette().page);

    setAppsLight(0);
    SendMessageW(main, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_EQ(page(), DarkPalette().page) << "dark mode, announced: the window is dark at once";

    // The tray's menu follows too: drawn in the dark card's colour, its choice of look marked.
    {
        tk::NotifyIcon* tray = w->tray();
        ASSERT_TRUE(tray && tray->added());
        EXPECT_TRUE(tray->actions()[kTrayLookSystem]->checked);
        COLORREF menuPixel = CLR_INVALID;
        std::thread reader([&menuPixel] {
            HWND menu = nullptr;
            testing::Eventually([&] {
                menu = FindWindowW(L"#32768", nullptr);
                if (!menu || !IsWindowVisible(menu)) return false;
                RECT r{};
                GetWindowRect(menu, &r);
                // The first entry's mark column (the state line has no mark), inside the frame.
                menuPixel = shotOf(menu, RECT{r.left + 12, r.top + 16, r.left + 13, r.top + 17}).at(0);
                return menuPixel == DarkPalette().card;
            });
            if (menu) PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        SendMessageW(main, tk::NotifyIcon::kCallbackMessage, MAKEWPARAM(300, 250),
                     MAKELPARAM(WM_CONTEXTMENU, tray->id()));
        reader.join();
        EXPECT_EQ(menuPixel, DarkPalette().card) << std::hex << menuPixel;
    }

    SendMessageW(main, WM_COMMAND, tk::NotifyIcon::kCommandBase + kTrayLookLight, 0);
    EXPECT_EQ(page(), LightPalette().page) << "the tray's 浅色 over the system's dark mode";
    EXPECT_EQ(appearancePref(), AppearanceChoice::Light);
    SendMessageW(main, WM_COMMAND, tk::NotifyIcon::kCommandBase + kTrayLookSystem, 0);
    EXPECT_EQ(page(), DarkPalette().page) << "following the system again";

    setAppsLight(1);
    SendMessageW(main, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_EQ(page(), LightPalette().page);
    settle();
    const std::vector<uint32_t> againShot = shotOf(main, screenRect(main));
    ASSERT_EQ(lightShot.size(), againShot.size());
    size_t differ = 0;
    for (size_t i = 0; i < lightShot.size(); ++i) differ += lightShot[i] != againShot[i];
    EXPECT_EQ(differ, 0u) << "light again is the light look, pixel for pixel";

    w->mainWindow()->hide();
    SetSystemLookKeys({});
}

// The status line at every size and scale: the version right-aligned at its end, the log link
// right before it, the status text in the rest, cut with "…" where it does not fit; and the form's
// fields stop growing at a width that reads as a form.
TEST(MainWindow, StatusLineAndFieldsAtEverySize) {
    ScratchPrefs prefs;
    testing::ScopedEnv pipe(platform::kPipeNameEnv, testing::UniqueName("\\\\.\\pipe\\brivel-status-test"));
    auto* w = windowAlone();
    ASSERT_TRUE(w);
    bool idle = false;
    tk::App::Get().whenIdle([&idle] { idle = true; });
    pumpUntil(idle);
    HWND main = w->mainWindow()->hwnd();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND link = GetDlgItem(main, kIdLogsLink);
    HWND server = GetDlgItem(main, kIdServer);
    ASSERT_TRUE(link && server);
    const std::wstring version = win32::Widen("vi Vozuzo · v" + std::string(kVersion));
    auto settle = [&] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        UpdateWindow(main);
    };
    for (const int dpi : {96, 144}) {
        if (dpi != 96) {
            RECT same = screenRect(main);
            SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&same));
        }
        SIZE text{};
        {
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, tk::loadFont(kFace, 9, false)->at(dpi));
            GetTextExtentPoint32W(dc, version.c_str(), static_cast<int>(version.size()), &text);
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        for (const int width : {700, 1000, 1250}) {
            SCOPED_TRACE(std::to_string(width) + " at " + std::to_string(dpi));
            SetWindowPos(main, HWND_TOP, 100, 100, tk::Scale(width, dpi), tk::Scale(760, dpi), SWP_SHOWWINDOW);
            settle();
            RECT client{};
            GetClientRect(main, &client);
            MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&client), 2);
            const RECT versionBox = paintedPlace(main, kIdFootRight), linkBox = screenRect(link);
            const RECT status = paintedPlace(main, kIdFootLeft);
            EXPECT_EQ(versionBox.right, client.right - tk::Scale(12, dpi)) << "the version ends the line";
            EXPECT_GE(versionBox.right - versionBox.left, text.cx) << "and fits in its box";
            EXPECT_LE(versionBox.right - versionBox.left, text.cx + tk::Scale(8, dpi))
                << "which is no wider than it needs";
            EXPECT_EQ(versionBox.left - linkBox.right, tk::Scale(12, dpi)) << "the link right before it";
            EXPECT_EQ(status.right, linkBox.left) << "the status text takes the rest";
            EXPECT_EQ(linkBox.top, versionBox.top);
            // The field column: the window's width less the rest, up to 640 (the field less its
            // caption, the edit less the frame's margins).
            const int column = std::clamp(static_cast<int>(client.right - client.left) * 96 / dpi - 210, 300, 640);
            const RECT edit = screenRect(server);
            EXPECT_NEAR(edit.right - edit.left,
                        tk::Scale(column, dpi) - tk::Scale(88, dpi) - tk::Scale(8, dpi) - 2 * tk::Scale(10, dpi), 3);
        }
    }

    // A copy notice longer than its room: cut with "…", exactly as the cut text would be drawn.
    auto* table = dynamic_cast<PeerTableView*>(tk::Widget::FromHwnd(GetDlgItem(main, kIdTable)));
    ASSERT_TRUE(table);
    SetWindowPos(main, HWND_TOP, 100, 100, tk::Scale(700, w->mainWindow()->dpi()),
                 tk::Scale(760, w->mainWindow()->dpi()), 0);
    settle();
    std::string longName;  // the notice shortens it to 42 characters and "…", still too wide for the line
    for (int i = 0; i < 60; ++i) longName += "节";
    auto copyHostname = [&](const std::string& host) {
        ipc::Peer p;
        p.IP = "10.126.0.9";
        p.Hostname = host;
        table->setRows(std::make_shared<ipc::PeerList>(ipc::PeerList{p}));
        table->selectRow(0);
        SendMessageW(table->hwnd(), WM_COMMAND, 2, 0);  // "复制主机名"
        settle();
        return shotOf(main, paintedPlace(main, kIdFootLeft));
    };
    const std::vector<uint32_t> cut = copyHostname(longName);
    ASSERT_FALSE(cut.empty());
    const RECT box = paintedPlace(main, kIdFootLeft);
    std::wstring shown = win32::Widen("已复制 " + ShortenError(longName));
    shown.resize(shown.size() + 8);
    {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, tk::loadFont(kFace, 9, false)->at(w->mainWindow()->dpi()));
        RECT r{0, 0, box.right - box.left, box.bottom - box.top};
        DrawTextExW(dc, shown.data(), -1, &r, DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_SINGLELINE | DT_NOPREFIX, nullptr);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    shown.resize(wcslen(shown.c_str()));
    ASSERT_NE(shown, win32::Widen("已复制 " + ShortenError(longName))) << "the notice is longer than its room";
    ASSERT_EQ(shown.substr(shown.size() - 3), L"...");  // what the system draws for the cut end
    const std::vector<uint32_t> fits = copyHostname(win32::Narrow(shown.substr(4)));  // after "已复制 "
    ASSERT_EQ(cut.size(), fits.size());
    size_t differ = 0;
    for (size_t i = 0; i < cut.size(); ++i) differ += cut[i] != fits[i];
    EXPECT_EQ(differ, 0u) << "pixels that differ from the text cut with \"…\"";
}

// Windows' text size ("Make text bigger", read from the user's Accessibility key): the window's
// fonts come at the scaled height, no text it shows sits in a rect shorter than its font's line,
// and a setting change switches it at once, back to the design at 100 %.
TEST(MainWindow, WindowsTextSizeScalesTheFontsAndGrowsTheTextRowsWithoutARestart) {
    ScratchPrefs prefs;
    const std::wstring accessibility = prefs.key + L"\\Accessibility";
    SetSystemLookKeys({prefs.key + L"\\Personalize", accessibility});
    auto setTextSize = [&](DWORD percent) { ASSERT_TRUE(testing::WriteTextScale(accessibility, percent)); };
    // The windows of later tests are built at the design's size whatever happens here.
    struct Restore {
        ~Restore() {
            tk::SetTextScale(tk::kPlainTextScale);
            SetSystemLookKeys({});
        }
    } restore;
    setTextSize(150);
    testing::ScopedEnv pipe(platform::kPipeNameEnv, testing::UniqueName("\\\\.\\pipe\\brivel-text-size-test"));
    auto* w = windowAlone();
    ASSERT_TRUE(w);
    HWND main = w->mainWindow()->hwnd();
    bool idle = false;
    tk::App::Get().whenIdle([&idle] { idle = true; });
    pumpUntil(idle);  // the fields' edits are made
    auto settle = [&] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        UpdateWindow(main);
    };

    auto check = [&](int percent) {
        SCOPED_TRACE(::testing::Message() << "text size " << percent << " %");
        settle();
        const int dpi = w->mainWindow()->dpi();
        EXPECT_EQ(tk::TextScale(), percent);
        // The fonts: what the window paints with and what its edits are given, at the scaled height.
        const tk::UiFont* regular = tk::loadFont(kFace, 9, false);
        const tk::UiFont* bold = tk::loadFont(kFace, 9, true);
        EXPECT_EQ(testing::FontCharHeight(regular->at(dpi)), ScaleFontHeight(tk::fontHeight(9, dpi), percent));
        EXPECT_EQ(testing::FontCharHeight(tk::loadFont(kFace, 15, true)->at(dpi)),
                  ScaleFontHeight(tk::fontHeight(15, dpi), percent));
        HWND server = GetDlgItem(main, kIdServer);
        ASSERT_NE(server, nullptr);
        const HFONT editFont = reinterpret_cast<HFONT>(SendMessageW(server, WM_GETFONT, 0, 0));
        EXPECT_EQ(testing::FontCharHeight(editFont), ScaleFontHeight(-MulDiv(9, dpi, 72), percent))
            << "the edits' font";
        ASSERT_NE(w->toolTips(), nullptr);
        EXPECT_EQ(
            testing::FontCharHeight(reinterpret_cast<HFONT>(SendMessageW(w->toolTips()->hwnd(), WM_GETFONT, 0, 0))),
            ScaleFontHeight(-MulDiv(9, dpi, 72), percent))
            << "the tooltips' font";
        // The text rows, each at least its font's line as GDI measures it.
        const int line =
            std::max(testing::FontMetrics(regular->at(dpi)).tmHeight, testing::FontMetrics(bold->at(dpi)).tmHeight);
        for (const int id :
             {kIdConnect, kIdDisconnect, kIdAutoStart, kIdLostNotice, kIdShowSecret, kIdProto, kIdLogsLink}) {
            HWND h = GetDlgItem(main, id);
            ASSERT_NE(h, nullptr) << id;
            EXPECT_GE(testing::RectHeight(screenRect(h)), line) << "control " << id;
        }
        for (const int id : {kIdServer, kIdNetwork, kIdSecret, kIdVip}) {
            HWND h = GetDlgItem(main, id);
            ASSERT_NE(h, nullptr) << id;
            RECT client{};
            GetClientRect(h, &client);
            EXPECT_GE(static_cast<int>(client.bottom), testing::FontMetrics(editFont).tmHeight) << "edit " << id;
        }
        for (const int id : {kIdFootLeft, kIdFootRight}) {
            EXPECT_GE(testing::RectHeight(paintedPlace(main, id)), line) << "painted text " << id;
        }
        // The hero: its texts' boxes hold their lines, and the banner holds its texts.
        const HeroPlaces hero = HeroPlacesAt(percent);
        EXPECT_GE(tk::Scale(hero.title.h, dpi), testing::FontMetrics(tk::loadFont(kFace, 15, true)->at(dpi)).tmHeight);
        EXPECT_GE(tk::Scale(hero.state.h, dpi), testing::FontMetrics(bold->at(dpi)).tmHeight);
        EXPECT_GE(tk::Scale(hero.ip.h, dpi),
                  testing::FontMetrics(tk::loadFont("Consolas", 19, true)->at(dpi)).tmHeight);
        EXPECT_GE(tk::Scale(hero.subtitle.h, dpi),
                  testing::FontMetrics(tk::loadFont(kFace, 8, false)->at(dpi)).tmHeight);
        EXPECT_EQ(testing::RectHeight(paintedPlace(main, kIdHero)), tk::Scale(hero.height, dpi));
        // The peer table: its header and a row at least, each a line high.
        EXPECT_GE(PeerHeadHeight(dpi, percent), line);
        EXPECT_GE(PeerRowHeight(dpi, percent), line);
        RECT table{};
        GetClientRect(GetDlgItem(main, kIdTable), &table);
        EXPECT_GE(static_cast<int>(table.bottom), PeerHeadHeight(dpi, percent) + PeerRowHeight(dpi, percent));
        // The window at least as large as its rows need.
        const MainMeasures m = MainMeasuresAt(percent);
        EXPECT_GE(testing::RectHeight(screenRect(main)), tk::Scale(m.minHeight, dpi));
    };
    check(150);

    // Changed while the window is open: it follows at the setting change, without a restart.
    ASSERT_TRUE(testing::ChangeTextScale(main, accessibility, 225));
    check(225);

    // And back to the design: every row as it was made.
    ASSERT_TRUE(testing::ChangeTextScale(main, accessibility, 100));
    settle();
    const int dpi = w->mainWindow()->dpi();
    EXPECT_EQ(tk::TextScale(), 100);
    EXPECT_EQ(testing::FontCharHeight(tk::loadFont(kFace, 9, false)->at(dpi)), tk::fontHeight(9, dpi));
    EXPECT_EQ(testing::RectHeight(screenRect(GetDlgItem(main, kIdConnect))), tk::Scale(36, dpi));
    EXPECT_EQ(testing::RectHeight(screenRect(GetDlgItem(main, kIdAutoStart))), tk::Scale(24, dpi));
    EXPECT_EQ(testing::RectHeight(paintedPlace(main, kIdHero)), tk::Scale(104, dpi));
    w->mainWindow()->hide();
}

// Settings an organisation's policy makes, from a service that says so: the fields it sets are
// read-only in the kit's disabled colours with the note, each with a tooltip naming its policy;
// under always-on the tray has no "断开" (a command for it does nothing) and the button is hidden;
// the status line says who manages the machine. The policy lifted, all of it goes.
TEST(MainWindow, WhatThePolicySetsIsReadOnlyWithItsPolicyNamed) {
    ScratchPrefs prefs;
    const std::string pipeName = testing::UniqueName("\\\\.\\pipe\\brivel-managed-test");
    testing::ScopedEnv pipe(platform::kPipeNameEnv, pipeName);
    std::mutex mu;
    std::string config = R"({"controller":"mesh.corp.example","port":11010,"network":"corp-net","secret":"****",)"
                         R"("vip":"","protocol":"quic","managed":["controller","port","secret","protocol"],)"
                         R"("managedBy":"Contoso IT","alwaysOn":true})";
    std::vector<std::string> disconnects;
    testing::ScriptedServer server(pipeName, [&](const std::string& line) -> std::string {
        std::lock_guard lock(mu);
        if (line.find("\"disconnect\"") != std::string::npos) disconnects.push_back(line);
        const bool getConfig = line.find("\"getConfig\"") != std::string::npos;
        return std::string("{\"id\":1,\"ok\":true,\"result\":") + (getConfig ? config : R"({"state":"connected"})") +
               "}\n";
    });
    auto* w = windowAlone();
    ASSERT_TRUE(w);
    HWND main = w->mainWindow()->hwnd();
    bool idle = false;
    tk::App::Get().whenIdle([&idle] { idle = true; });
    pumpUntil(idle);
    HWND server_ = GetDlgItem(main, kIdServer), network = GetDlgItem(main, kIdNetwork);
    HWND secret = GetDlgItem(main, kIdSecret), vip = GetDlgItem(main, kIdVip), proto = GetDlgItem(main, kIdProto);
    ASSERT_TRUE(server_ && network && secret && vip && proto);
    auto text = [](HWND h) {
        wchar_t buf[256] = {};
        GetWindowTextW(h, buf, 256);
        return win32::Narrow(buf);
    };
    // Each status that arrives asks for the settings until they came (a scripted server between two
    // connections has no pipe for a moment).
    auto untilShown = [&](const std::function<bool()>& shown, int64_t stamp) {
        ipc::Status st;
        st.State = "connected";
        st.PolicyStamp = stamp;
        return testing::Eventually([&] {
            w->controller().showStatus(st, std::nullopt, true);
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            return shown();
        });
    };
    ASSERT_TRUE(untilShown([&] { return text(server_) == "mesh.corp.example:11010"; }, 1)) << text(server_);
    auto readOnly = [](HWND h) { return (GetWindowLongPtrW(h, GWL_STYLE) & ES_READONLY) != 0; };
    EXPECT_TRUE(readOnly(server_));
    EXPECT_TRUE(readOnly(secret));
    EXPECT_FALSE(readOnly(network));
    EXPECT_FALSE(readOnly(vip));
    auto* select = dynamic_cast<tk::SelectBox*>(tk::Widget::FromHwnd(proto));
    ASSERT_TRUE(select);
    auto enabledNow = [&] { return (SendMessageW(proto, tk::WidgetStateMessage(), 0, 0) & tk::kStateEnabled) != 0; };
    EXPECT_FALSE(enabledNow());
    EXPECT_EQ(select->selIndex(), 4);  // QUIC
    tk::ToolTips* tips = w->toolTips();
    ASSERT_TRUE(tips);
    EXPECT_EQ(tips->textOf(server_), "组织策略设置: 主控地址 (Controller), 主控端口 (Port)");
    EXPECT_EQ(tips->textOf(secret), "组织策略设置: 网络密钥 (Secret), 网络密钥文件 (SecretFile)");
    EXPECT_EQ(tips->textOf(proto), "组织策略设置: 隧道协议 (Protocol)");
    EXPECT_EQ(tips->textOf(network), "");
    // Drawn as the kit draws what is off: the field's frame takes the disabled fill, and the note
    // sits at its right end, left of which the edit stops.
    RECT edit{}, frame{};
    GetWindowRect(server_, &edit);
    GetWindowRect(network, &frame);
    EXPECT_LT(edit.right, frame.right - tk::Scale(tk::kFieldNoteWidth, w->mainWindow()->dpi()) + 2)
        << "the locked field's edit leaves room for the note";
    UpdateWindow(main);
    const std::vector<uint32_t> lockedPixels =
        shotOf(main, RECT{edit.right + 2, edit.top, edit.right + 4, edit.top + 2});
    ASSERT_FALSE(lockedPixels.empty());
    EXPECT_EQ(lockedPixels[0], tk::Resolve(colBtnDisabledBg)) << std::hex << lockedPixels[0];
    // Always on: no disconnect, from the window or the tray.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(main, kIdDisconnect)));
    RECT connectBox = screenRect(GetDlgItem(main, kIdConnect)),
         autoStartBox = screenRect(GetDlgItem(main, kIdAutoStart));
    EXPECT_EQ(autoStartBox.top - connectBox.bottom, 2 * tk::Scale(8, w->mainWindow()->dpi()))
        << "the hidden button leaves no room behind";
    tk::NotifyIcon* tray = w->tray();
    ASSERT_TRUE(tray);
    EXPECT_FALSE(tray->actions()[kTrayDisconnect]->visible);
    SendMessageW(main, WM_COMMAND, tk::NotifyIcon::kCommandBase + kTrayDisconnect, 0);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto painted = [&](int id) {
        std::string name;
        IAccessible* acc = nullptr;
        if (FAILED(
                AccessibleObjectFromWindow(main, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&acc))))
            return name;
        VARIANT child{};
        child.vt = VT_I4;
        child.lVal = tk::kBoxItemIdBase + id;
        BSTR got = nullptr;
        if (SUCCEEDED(acc->get_accName(child, &got)) && got) {
            name = win32::Narrow(got);
            SysFreeString(got);
        }
        acc->Release();
        return name;
    };
    EXPECT_EQ(painted(kIdFootManaged), "由 Contoso IT 管理");
    const RECT foot = paintedPlace(main, kIdFootManaged), link = screenRect(GetDlgItem(main, kIdLogsLink));
    EXPECT_EQ(foot.right, link.left) << "the manager's name comes right before the log link";
    EXPECT_GT(foot.right - foot.left, 0);

    // Lifted: the next status carries another stamp, and the window is as it always was.
    {
        std::lock_guard lock(mu);
        config = R"({"controller":"mesh.corp.example","port":11010,"network":"corp-net","secret":"****",)"
                 R"("vip":"","protocol":"quic","managed":[],"managedBy":"","alwaysOn":false})";
    }
    ASSERT_TRUE(untilShown([&] { return !readOnly(server_); }, 2));
    EXPECT_TRUE(enabledNow());
    EXPECT_EQ(tips->textOf(server_), "");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(main, kIdDisconnect)));
    EXPECT_EQ(screenRect(GetDlgItem(main, kIdDisconnect)).bottom - screenRect(GetDlgItem(main, kIdConnect)).bottom,
              tk::Scale(8 + 36, w->mainWindow()->dpi()));
    EXPECT_TRUE(tray->actions()[kTrayDisconnect]->visible);
    EXPECT_EQ(painted(kIdFootManaged), "");
    std::lock_guard lock(mu);
    EXPECT_TRUE(disconnects.empty()) << "the hidden tray command sent nothing";
}

}  // namespace
}  // namespace brivel::ui
