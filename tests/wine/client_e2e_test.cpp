// BrivelClient.exe end to end under Wine and Xvfb, with the service in console mode and the
// stand-in core: the form, connecting, the status display, the tray, start at log-on.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/win32_util.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tk/widgets.h"
#include "ui/window.h"
#include "version.h"
#include "wine/client_app.h"

namespace brivel::testing {
namespace {

using namespace brivel::ui;
using win32::Widen;

class ClientE2E : public ::testing::Test {
protected:
    Installation inst;
    std::unique_ptr<ConsoleService> svc;
    std::string token;

    void SetUp() override {
        ClearClientRegistry();
        RemoveServiceRegistration();
    }
    void TearDown() override { ClearClientRegistry(); }

    void startService() {
        svc = std::make_unique<ConsoleService>(inst);
        ASSERT_TRUE(svc->waitReady()) << svc->err();
        token = TrimSpaceCopy(Slurp(inst.file("ipc.token")));
    }
    static bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
};

TEST_F(ClientE2E, FormConnectStatusServiceLossCloseAndExit) {
    startService();
    ServiceKey registered(inst.svcExe());
    ASSERT_TRUE(svc->call("setConfig", token,
                          R"({"controller":"203.0.113.5","port":11010,"network":"demo-net","secret":"demo-secret-1",)"
                          R"("vip":"","protocol":"udp"})")["ok"]);
    ClientApp app(inst);
    ASSERT_TRUE(app.mainWindow());
    // The stored configuration in the form, the secret masked.
    ASSERT_TRUE(app.waitText(kIdServer, [](const std::string& t) { return t == "203.0.113.5:11010"; }));
    EXPECT_EQ(app.text(kIdNetwork), "demo-net");
    EXPECT_EQ(app.text(kIdProto), "UDP · 低延迟");
    EXPECT_TRUE(IsWindowVisible(app.mainWindow()));
    // The captions are painted, not windows: a screen reader gets them as the fields' names.
    EXPECT_EQ(app.accessibleName(kIdServer), "主控地址");
    EXPECT_EQ(app.accessibleName(kIdSecret), "网络密钥");
    EXPECT_EQ(app.accessibleName(kIdVip), "本机虚拟IP");
    EXPECT_EQ(app.accessibleName(kIdProto), "隧道协议");  // its value is the protocol shown
    // ...and the window serves the banner, the captions, the card titles and the status texts as
    // static text, in reading order (the banner and the texts after the last title change as it
    // runs).
    const std::vector<std::string> parts = app.paintedParts();
    const std::vector<std::string> captions{
        "连接设置", "主控地址:", "网络名称:", "网络密钥:", "本机虚拟IP:", "隧道协议:", "节点列表"};
    ASSERT_GE(parts.size(), captions.size() + 2);
    EXPECT_NE(parts.front().find('\n'), std::string::npos) << parts.front();  // "state\nip"
    EXPECT_EQ(std::vector<std::string>(parts.begin() + 1, parts.begin() + 8), captions);
    EXPECT_EQ(parts.back(), "vi Vozuzo · v" + std::string(brivel::kVersion));
    // The version is shown nowhere else: a reader can find and read its line.
    EXPECT_EQ(app.accessibleName(kIdFootRight), "vi Vozuzo · v" + std::string(brivel::kVersion));
    // Tab walks the form in reading order: the fields, the secret's check box, the protocol, the
    // button (the disabled one passed over), the check boxes, the peer table and the log link.
    std::vector<int> tabOrder;
    HWND first = app.widget(kIdServer);
    for (HWND h = first; h && tabOrder.size() < 20;) {
        tabOrder.push_back(GetDlgCtrlID(h));
        h = GetNextDlgTabItem(app.mainWindow(), h, FALSE);
        if (h == first) break;
    }
    EXPECT_EQ(tabOrder, (std::vector<int>{kIdServer, kIdNetwork, kIdSecret, kIdShowSecret, kIdVip, kIdProto, kIdConnect,
                                          kIdAutoStart, kIdLostNotice, kIdTable, kIdLogsLink}));

    // The masked secret goes back as it is: the service keeps the stored one for it.
    app.click(kIdConnect);
    ASSERT_TRUE(app.waitText(kIdHero, [](const std::string& t) {
        return startsWith(t, "已连接 · 5 个节点\n10.126.0.");
    })) << app.text(kIdHero);
    const std::string vip = svc->call("status")["result"]["net"]["vip"];
    EXPECT_EQ(app.text(kIdHero), "已连接 · 5 个节点\n" + vip);
    ASSERT_TRUE(app.waitText(kIdTable, [](const std::string& t) { return std::count(t.begin(), t.end(), '\n') == 5; }));
    EXPECT_NE(app.text(kIdTable).find("10.126.0.2\toffice-nas\tP2P 直连\t"), std::string::npos);
    EXPECT_EQ(app.text(kIdConnect), "已连接");
    EXPECT_EQ(app.state(kIdConnect) & tk::kStateEnabled, 0);
    EXPECT_NE(app.state(kIdDisconnect) & tk::kStateEnabled, 0);
    EXPECT_TRUE(startsWith(app.text(kIdRefresh), "上次刷新 "));

    // Enter in a field while the form says what the connection runs with: the connect button is
    // off, and so is Enter; the core goes on as it was. The copy below is posted after the key, so
    // once its notice shows the key has been handled.
    const auto coreBeforeEnter = svc->call("status")["result"]["core"]["pid"];
    PostMessageW(app.widget(kIdVip), WM_KEYDOWN, VK_RETURN, 0);

    // A row's virtual IP to the clipboard from the table's menu: the status line says so for 3 s.
    HWND table = app.widget(kIdTable);
    PostMessageW(table, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 32 + 17));
    PostMessageW(table, WM_LBUTTONUP, 0, MAKELPARAM(100, 32 + 17));
    PostMessageW(table, WM_COMMAND, 1, 0);
    ASSERT_TRUE(app.waitText(kIdFootLeft, [](const std::string& t) { return startsWith(t, "已复制 10.126.0."); }))
        << app.text(kIdFootLeft);
    EXPECT_EQ(app.text(kIdConnect), "已连接") << "Enter pressed a disabled button";
    EXPECT_TRUE(startsWith(app.text(kIdHero), "已连接 · ")) << app.text(kIdHero);
    EXPECT_EQ(svc->call("status")["result"]["core"]["pid"], coreBeforeEnter);
    ASSERT_TRUE(app.waitText(kIdFootLeft, [](const std::string& t) { return startsWith(t, "就绪"); }));

    // Picking another protocol while connected saves it; the running core is left alone.
    const auto corePid = svc->call("status")["result"]["core"]["pid"];
    app.click(kIdProto);
    HWND menu = nullptr;
    ASSERT_TRUE(Eventually([&] {
        menu = FindWindowW(L"#32768", nullptr);
        return menu != nullptr;
    }));
    PostMessageW(menu, WM_KEYDOWN, VK_HOME, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(Eventually([&] { return svc->call("getConfig")["result"]["protocol"] == "kcp"; }))
        << app.text(kIdProto);
    EXPECT_EQ(app.text(kIdProto), "KCP · 稳定优先 (默认)");
    EXPECT_EQ(svc->call("status")["result"]["core"]["pid"], corePid);
    EXPECT_NE(Slurp(inst.file("config.json")).find("\"secret\": \"demo-secret-1\""), std::string::npos);

    // Without the token the next choice cannot be saved: the box shows the stored protocol again
    // and the status line says why (Down on the focused box moves to the next entry, Enter takes it).
    const std::wstring tokenPath = Widen(inst.file("ipc.token"));
    ASSERT_TRUE(MoveFileW(tokenPath.c_str(), (tokenPath + L".away").c_str()));
    PostMessageW(app.widget(kIdProto), WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(app.widget(kIdProto), WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(Eventually([&] {
        return app.log().find(" 隧道协议未保存: 需要管理员权限才能更改隧道协议\n") != std::string::npos;
    })) << app.log();
    EXPECT_EQ(app.text(kIdProto), "KCP · 稳定优先 (默认)");
    EXPECT_EQ(svc->call("getConfig")["result"]["protocol"], "kcp");
    ASSERT_TRUE(MoveFileW((tokenPath + L".away").c_str(), tokenPath.c_str()));

    // The service goes away: within one poll the window says so and the table keeps its rows.
    svc->kill();
    ASSERT_TRUE(app.waitText(
        kIdHero, [](const std::string& t) { return t == "未连接 · 服务未运行\n—"; }, std::chrono::seconds(30)));
    EXPECT_TRUE(startsWith(app.text(kIdRefresh), "连不上 BrivelSvc · 自 ")) << app.text(kIdRefresh);
    EXPECT_EQ(app.text(kIdConnect), "连 接");
    EXPECT_NE(app.state(kIdConnect) & tk::kStateEnabled, 0);
    EXPECT_EQ(app.state(kIdDisconnect) & tk::kStateEnabled, 0);
    const std::string rows = app.text(kIdTable);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 5);

    // Closing hides; "退出" ends the process with 0.
    PostMessageW(app.mainWindow(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(Eventually([&] { return !IsWindowVisible(app.mainWindow()); }));
    app.trayCommand(kTrayExit);
    EXPECT_EQ(app.waitExit(), 0u);

    const std::string log = app.log();
    EXPECT_NE(log.find(" run: args=[] startupOnly=false\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" tray ready=true\n"), std::string::npos);
    EXPECT_NE(log.find(" window shown size={"), std::string::npos);
}

// A top-level window of the process with this title.
HWND windowTitled(uint32_t pid, const std::wstring& title) {
    struct Search {
        DWORD pid;
        const std::wstring* title;
        HWND found;
    } s{pid, &title, nullptr};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            wchar_t text[128] = {};
            GetWindowTextW(h, text, 128);
            if (owner != s->pid || *s->title != text || !IsWindowVisible(h)) return TRUE;
            s->found = h;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The log window from the tray and from the footer's link; the elevated "--op logs" copy shows
// only the log window and ends with 0 when it is closed.
TEST_F(ClientE2E, LogWindowFromTheTrayTheLinkAndTheElevatedCopy) {
    startService();
    ServiceKey registered(inst.svcExe());
    {
        ClientApp app(inst);
        ASSERT_TRUE(app.mainWindow());
        app.trayCommand(kTrayLogs);
        HWND logs = nullptr;
        ASSERT_TRUE(Eventually([&] { return (logs = windowTitled(app.pid(), L"Brivel 日志")) != nullptr; }));
        PostMessageW(logs, WM_CLOSE, 0, 0);
        ASSERT_TRUE(Eventually([&] { return !IsWindowVisible(logs); })) << "closing only hides it";
        EXPECT_TRUE(IsWindow(app.mainWindow()));
        app.click(kIdLogsLink);
        ASSERT_TRUE(Eventually([&] { return IsWindowVisible(logs) != FALSE; }));
        app.trayCommand(kTrayExit);
        EXPECT_EQ(app.waitExit(), 0u);
    }
    ClientApp elevated(inst, {"--op", "logs"});
    HWND logs = nullptr;
    ASSERT_TRUE(Eventually([&] { return (logs = windowTitled(elevated.pid(), L"Brivel 日志")) != nullptr; }));
    EXPECT_FALSE(windowTitled(elevated.pid(), L"Brivel Client")) << "no main window in this run";
    PostMessageW(logs, WM_CLOSE, 0, 0);
    EXPECT_EQ(elevated.waitExit(), 0u);
}

TEST_F(ClientE2E, StartupStaysInTheTray) {
    startService();
    ServiceKey registered(inst.svcExe());
    ClientApp app(inst, {"--startup"});
    HWND main = app.mainWindow();
    ASSERT_TRUE(main);
    ASSERT_TRUE(Eventually([&] { return app.log().find("window shown") != std::string::npos; }));
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_NE(app.log().find(" run: args=[--startup] startupOnly=true\n"), std::string::npos) << app.log();
    // The icon is added from the message loop, after the window is ready.
    EXPECT_TRUE(Eventually([&] { return app.log().find(" tray ready=true\n") != std::string::npos; })) << app.log();
    app.trayCommand(kTrayShow);
    ASSERT_TRUE(Eventually([&] { return IsWindowVisible(main) != FALSE; }));
    // The autostart box brought the Run entry in line.
    HKEY run = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_QUERY_VALUE,
                            &run),
              ERROR_SUCCESS);
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(run, L"BrivelClient", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
              ERROR_SUCCESS);
    RegCloseKey(run);
    EXPECT_NE(std::wstring(value).find(L"BrivelClient.exe\" --startup"), std::wstring::npos);
    // The uninstall question's default button is "否": Enter on it keeps the service.
    app.trayCommand(kTrayUninstall);
    HWND box = app.dialog();
    ASSERT_TRUE(box);
    EXPECT_TRUE(startsWith(app.dialogText(box), "将停止并卸载本机的 Brivel 组网服务。")) << app.dialogText(box);
    auto isDefault = [&](int id) {
        return (GetWindowLongPtrW(GetDlgItem(box, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    };
    EXPECT_TRUE(isDefault(IDNO));
    EXPECT_FALSE(isDefault(IDYES));
    app.answer(box, IDNO);
    ASSERT_TRUE(Eventually([&] { return !IsWindow(box); }));
    app.trayCommand(kTrayExit);
    EXPECT_EQ(app.waitExit(), 0u);
}

// One window per user: a second start brings the running window forward (restored when it was
// minimized) and ends with 0; a second start at log-on only ends; an operation run is no window
// and goes its own way. Each start's end is its own process's exit, waited on by its handle.
TEST_F(ClientE2E, ASecondStartHandsOverToTheFirst) {
    startService();
    ServiceKey registered(inst.svcExe());
    ClientApp first(inst);
    HWND main = first.mainWindow();
    ASSERT_TRUE(main);
    ASSERT_TRUE(Eventually([&] { return first.log().find("window shown") != std::string::npos; }));
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Eventually([&] { return !IsWindowVisible(main); }));
    {
        ClientApp second(inst);
        EXPECT_EQ(second.waitExit(std::chrono::seconds(30)), 0u);
    }
    EXPECT_TRUE(Eventually([&] { return IsWindowVisible(main) != FALSE; })) << first.log();
    EXPECT_NE(first.log().find(" run: 本用户的窗口已在运行, 请它显示到前面\n"), std::string::npos) << first.log();
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(Eventually([&] { return IsIconic(main) != FALSE; }));
    {
        ClientApp third(inst);
        EXPECT_EQ(third.waitExit(std::chrono::seconds(30)), 0u);
    }
    EXPECT_TRUE(Eventually([&] { return !IsIconic(main) && IsWindowVisible(main); }));

    // At log-on: nothing to show. The log window, asked for after that start has ended, is the
    // fence: once it is up, anything that start had sent has been handled.
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Eventually([&] { return !IsWindowVisible(main); }));
    {
        ClientApp atLogon(inst, {"--startup"});
        EXPECT_EQ(atLogon.waitExit(std::chrono::seconds(30)), 0u);
    }
    first.trayCommand(kTrayLogs);
    ASSERT_TRUE(Eventually([&] { return windowTitled(first.pid(), L"Brivel 日志") != nullptr; }));
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_NE(first.log().find(" run: 本用户的窗口已在运行, 登录自启不再打开第二个\n"), std::string::npos);

    // An operation run is no second window: it does its work (here: it knows no "status" and says so).
    {
        ClientApp op(inst, {"--op", "status"});
        EXPECT_EQ(op.waitExit(std::chrono::seconds(30)), 1u);
    }
    first.trayCommand(kTrayExit);
    EXPECT_EQ(first.waitExit(), 0u);
}

TEST_F(ClientE2E, MissingServiceAsksToInstall) {
    startService();  // serving the pipe, but not registered
    ClientApp app(inst);
    HWND box = app.dialog();
    ASSERT_TRUE(box);
    EXPECT_TRUE(startsWith(app.dialogText(box), "检测到「Brivel 组网服务」还没有安装。")) << app.dialogText(box);
    app.answer(box, IDNO);
    ASSERT_TRUE(
        app.waitText(kIdFootLeft, [](const std::string& t) { return t == "服务未安装 · 点「连 接」可重新安装"; }));

    // Connecting asks again; an empty form is refused first.
    app.setText(kIdServer, "");
    app.setText(kIdNetwork, "");
    app.click(kIdConnect);
    box = app.dialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(app.dialogText(box), "请先填写主控地址和网络名称。");
    app.answer(box, IDOK);
    ASSERT_TRUE(Eventually([&] { return !IsWindow(box); }));
    // Enter in a field presses "连 接" as well.
    PostMessageW(app.widget(kIdNetwork), WM_KEYDOWN, VK_RETURN, 0);
    box = app.dialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(app.dialogText(box), "请先填写主控地址和网络名称。");
    app.answer(box, IDOK);
    ASSERT_TRUE(Eventually([&] { return !IsWindow(box); }));
    app.setText(kIdServer, "10.0.0.1");
    app.setText(kIdNetwork, "n");
    app.click(kIdConnect);
    box = app.dialog();
    ASSERT_TRUE(box);
    EXPECT_TRUE(startsWith(app.dialogText(box), "检测到「Brivel 组网服务」还没有安装。"));
    app.answer(box, IDNO);
    app.trayCommand(kTrayExit);
    EXPECT_EQ(app.waitExit(), 0u);
}

// Moved to a monitor at 150 %: the window lays itself out again at 144 DPI (the fixed heights grow
// by half).
TEST_F(ClientE2E, PerMonitorDpiChangeRelaysTheWindow) {
    startService();
    ServiceKey registered(inst.svcExe());
    ClientApp app(inst);
    HWND main = app.mainWindow();
    ASSERT_TRUE(main);
    ASSERT_TRUE(Eventually([&] { return app.log().find("window shown") != std::string::npos; }));
    // The suggested rectangle cannot cross the process boundary (Wine passes the pointer as it
    // is): the toolkit's own test covers taking it; here the layout at the new DPI is checked.
    DWORD_PTR result = 0;
    ASSERT_NE(SendMessageTimeoutW(main, WM_DPICHANGED, MAKEWPARAM(144, 144), 0, SMTO_ABORTIFHUNG, 30000, &result), 0);
    std::string log;
    ASSERT_TRUE(Eventually([&] {
        log = app.log();
        return log.find(" dpi changed dpi=144 ") != std::string::npos;
    })) << log;
    const std::string line = log.substr(log.find(" dpi changed dpi=144 "));
    RECT client{};
    ASSERT_TRUE(GetClientRect(main, &client));
    // hero: full width, 104 × 1.5 high; the settings card 236 × 1.5.
    EXPECT_NE(line.find(" hero={0 0 " + std::to_string(client.right) + " 156}"), std::string::npos) << line;
    EXPECT_NE(line.find(" card1={"), std::string::npos) << line;
    EXPECT_NE(line.substr(line.find(" card1={")).find(" 354}"), std::string::npos) << line;
    app.trayCommand(kTrayExit);
    EXPECT_EQ(app.waitExit(), 0u);
}

// The wait after the elevation prompt: the window keeps answering and shows the install texts with
// its input off; the elevated program's own failure ends the wait with its exit code.
TEST_F(ClientE2E, InstallWaitKeepsPaintingAndTakesTheProgramsExitCode) {
    // BrivelSvc.exe here is a stand-in whose "--install" ends when the test says, with its code.
    ASSERT_TRUE(
        CopyFileW(Widen(JoinPath({BinDir(), "client_probe.exe"})).c_str(), Widen(inst.svcExe()).c_str(), FALSE));
    ClientApp app(inst);
    HWND box = app.dialog();
    ASSERT_TRUE(box);
    EXPECT_TRUE(startsWith(app.dialogText(box), "检测到「Brivel 组网服务」还没有安装。"));
    app.answer(box, IDYES);
    ASSERT_TRUE(app.waitText(kIdHero, [](const std::string& t) { return startsWith(t, "正在安装组网服务…"); }))
        << app.text(kIdHero);
    EXPECT_EQ(app.text(kIdFootLeft), "已弹出管理员授权窗口, 请在 UAC 对话框点「是」");
    EXPECT_FALSE(IsWindowEnabled(app.mainWindow()));
    // A window that answers within a second while the wait goes on.
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(app.mainWindow(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer), 0);

    WriteFile(JoinPath({inst.installDir, "release-install"}), "3");
    box = app.dialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(app.dialogText(box), "安装失败: 服务程序退出码 3");
    app.answer(box, IDOK);
    ASSERT_TRUE(Eventually([&] { return IsWindowEnabled(app.mainWindow()) != FALSE; }));
    ASSERT_TRUE(app.waitText(kIdHero, [](const std::string& t) { return startsWith(t, "未连接 · "); }))
        << app.text(kIdHero);
    app.trayCommand(kTrayExit);
    EXPECT_EQ(app.waitExit(), 0u);
}

}  // namespace
}  // namespace brivel::testing
