// The log window under Wine: content from a scripted service and from the service log's file, the
// tabs, and the notice with its elevated path when the token cannot be read.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/path_clean.h"
#include "ipc/contract.h"
#include "ipcclient/client.h"
#include "platform/fs.h"
#include "platform/locations.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "text_size_probe.h"
#include "tk/gfx.h"
#include "ui/appearance.h"
#include "ui/folder_open.h"
#include "ui/log_window.h"
#include "ui/system_look.h"
#include "widget_fixture.h"

namespace brivel::ui {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class LogWindowTest : public WidgetTest {
protected:
    TempDir dir;
    std::string pipeName = testing::UniqueName("\\\\.\\pipe\\brivel-logs-test");
    ScopedEnv pipeEnv{platform::kPipeNameEnv, pipeName};
    ScopedEnv rootEnv{platform::kDataRootEnv, dir.path()};
    std::vector<HWND> elevatedFrom;

    void SetUp() override {
        WidgetTest::SetUp();
        ASSERT_TRUE(tk::App::Get().init(brivel::ui::ClientLook()));
        ipcclient::SetServerCheck([](platform::Conn&) { return true; });
    }
    void TearDown() override { ipcclient::SetServerCheck(nullptr); }
    std::unique_ptr<LogWindow> make() {
        LogWindow::Deps deps;
        deps.elevate = [this](HWND owner) -> Result<void> {
            elevatedFrom.push_back(owner);
            return {};
        };
        auto w = LogWindow::New(std::move(deps), false);
        EXPECT_TRUE(w);
        return w ? std::move(*w) : nullptr;
    }
    // Runs the message loop's posted calls until pred holds.
    bool until(const std::function<bool()>& pred) {
        return testing::Eventually([&] {
            pump();
            tk::App::Get().runPosted();
            return pred();
        });
    }
    static std::string windowText(HWND h) {
        std::wstring buf(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
        buf.resize(static_cast<size_t>(GetWindowTextW(h, buf.data(), static_cast<int>(buf.size()))));
        return win32::Narrow(buf);
    }
};

TEST_F(LogWindowTest, WithoutTheTokenItSaysSoAndOffersTheElevatedCopy) {
    auto w = make();
    ASSERT_TRUE(w);
    w->show();
    ASSERT_TRUE(until([&] { return w->needsAdminShown(); }));
    EXPECT_EQ(w->shownText(), "");
    w->openElevated();
    ASSERT_EQ(elevatedFrom.size(), 1u);
    EXPECT_EQ(elevatedFrom[0], w->window()->hwnd()) << "the prompt belongs to the log window";
}

TEST_F(LogWindowTest, ServiceLogFromItsFileCoreLogFromTheService) {
    testing::WriteFile(dir.file("ipc.token"), "tok\n");
    ASSERT_TRUE(platform::CreateDirectories(LogFolder()));
    testing::WriteFile(JoinPath({LogFolder(), "svc.log"}), "2026-12-16 10:00:00 服务启动\n2026-12-16 10:00:01 ping\n");
    // Every request gets this same reply, so what the window asked for is checked from the
    // recorded requests at the end.
    testing::ScriptedServer server(pipeName, [](const std::string&) {
        return std::string(R"({"id":1,"ok":true,"result":{"lines":["[stdout] 内核 1","[stdout] 内核 2"]}})") + "\n";
    });
    auto w = make();
    ASSERT_TRUE(w);
    w->show();
    ASSERT_TRUE(until([&] { return !w->shownText().empty(); }));
    EXPECT_FALSE(w->needsAdminShown());
    EXPECT_EQ(w->shownText(), "2026-12-16 10:00:00 服务启动\r\n2026-12-16 10:00:01 ping");
    w->selectTab(LogKind::Core);
    // The service log has no 内核 in it, so finding the word means the core's lines have replaced
    // it.
    ASSERT_TRUE(until([&] { return w->shownText().find("内核") != std::string::npos; }));
    EXPECT_EQ(w->shownText(), "[stdout] 内核 1\r\n[stdout] 内核 2");
    // A screen reader reads the same text from the view's window.
    EXPECT_EQ(windowText(w->textView()->hwnd()), w->shownText());
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().find(R"("method":"logs")"), std::string::npos);
    EXPECT_NE(requests.back().find(R"("lines":500)"), std::string::npos);
}

// The service log without the window's own polling: "显示全部请求" (off at first) brings the
// routine request lines back, for the service log only, and the choice outlives closing the window.
TEST_F(LogWindowTest, RoutineRequestsHiddenUntilTheBoxIsTicked) {
    testing::WriteFile(dir.file("ipc.token"), "tok\n");
    ASSERT_TRUE(platform::CreateDirectories(LogFolder()));
    testing::WriteFile(JoinPath({LogFolder(), "svc.log"}),
                       "2027-01-03 10:00:00 服务启动\n2027-01-03 10:00:01 IPC status\n2027-01-03 10:00:02 IPC ping\n"
                       "2027-01-03 10:00:03 IPC connect\n2027-01-03 10:00:04 IPC status\n");
    testing::ScriptedServer server(pipeName, [](const std::string&) {
        return std::string(R"({"id":1,"ok":true,"result":{"lines":["[stdout] 内核 1"]}})") + "\n";
    });
    const std::string notable = "2027-01-03 10:00:00 服务启动\r\n2027-01-03 10:00:03 IPC connect";
    const std::string all =
        "2027-01-03 10:00:00 服务启动\r\n2027-01-03 10:00:01 IPC status\r\n2027-01-03 10:00:02 IPC ping\r\n"
        "2027-01-03 10:00:03 IPC connect\r\n2027-01-03 10:00:04 IPC status";
    auto w = make();
    ASSERT_TRUE(w);
    tk::CheckBox* box = w->allRequestsBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(windowText(box->hwnd()), "显示全部请求") << "what a screen reader calls it";
    EXPECT_FALSE(box->isChecked());
    w->show();
    ASSERT_TRUE(until([&] { return !w->shownText().empty(); }));
    EXPECT_EQ(w->shownText(), notable);

    auto click = [&] {
        send(box, WM_LBUTTONDOWN, MK_LBUTTON);
        send(box, WM_LBUTTONUP);
    };
    click();
    EXPECT_TRUE(box->isChecked());
    ASSERT_TRUE(until([&] { return w->shownText() == all; })) << w->shownText();

    // Closed (hidden) and shown again: still every request.
    SendMessageW(w->window()->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(w->window()->hwnd()));
    w->show();
    EXPECT_TRUE(box->isChecked());
    ASSERT_TRUE(until([&] { return w->shownText() == all; })) << w->shownText();

    // The core log has no request lines: the box is not for its tab.
    w->selectTab(LogKind::Core);
    EXPECT_FALSE(box->isEnabled());
    ASSERT_TRUE(until([&] { return w->shownText() == "[stdout] 内核 1"; })) << w->shownText();
    w->selectTab(LogKind::Service);
    EXPECT_TRUE(box->isEnabled());
    ASSERT_TRUE(until([&] { return w->shownText() == all; })) << w->shownText();

    click();
    EXPECT_FALSE(box->isChecked());
    ASSERT_TRUE(until([&] { return w->shownText() == notable; })) << w->shownText();
}

// Moved to a monitor at 200 %: the log's monospace face comes at that size too.
TEST_F(LogWindowTest, TheLogsFontFollowsADpiChange) {
    auto w = make();
    ASSERT_TRUE(w);
    auto heightOfFont = [&] {
        LOGFONTW lf{};
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(w->textView()->hwnd(), WM_GETFONT, 0, 0));
        if (!font || !GetObjectW(font, sizeof lf, &lf)) return 0L;
        return lf.lfHeight;
    };
    EXPECT_EQ(heightOfFont(), tk::fontHeight(9, w->window()->dpi()));
    RECT same{};
    GetWindowRect(w->window()->hwnd(), &same);
    SendMessageW(w->window()->hwnd(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&same));
    EXPECT_EQ(heightOfFont(), tk::fontHeight(9, 192));
}

// Windows' text size: the log's face and the toolbar's rows at the scaled size when the window is
// made, and again at a setting change while it is open; back at 100 % as designed.
TEST_F(LogWindowTest, TheLogWindowFollowsWindowsTextSize) {
    const std::wstring base = L"Software\\BrivelTest\\" + win32::Widen(testing::UniqueName("text-size"));
    SetSystemLookKeys({base + L"\\Personalize", base + L"\\Accessibility"});
    struct Restore {
        std::wstring base;
        ~Restore() {
            tk::SetTextScale(tk::kPlainTextScale);
            SetSystemLookKeys({});
            RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
        }
    } restore{base};
    const std::wstring accessibility = base + L"\\Accessibility";
    auto setTextSize = [&](DWORD percent) { ASSERT_TRUE(testing::WriteTextScale(accessibility, percent)); };
    setTextSize(150);
    auto w = make();
    ASSERT_TRUE(w);
    HWND main = w->window()->hwnd();
    w->window()->relayout();  // as show does
    auto lineOf = [](HFONT font) { return static_cast<int>(testing::FontMetrics(font).tmHeight); };
    auto check = [&](int percent) {
        SCOPED_TRACE(::testing::Message() << "text size " << percent << " %");
        pump();
        const int dpi = w->window()->dpi();
        const HFONT log = reinterpret_cast<HFONT>(SendMessageW(w->textView()->hwnd(), WM_GETFONT, 0, 0));
        EXPECT_EQ(testing::FontCharHeight(log), ScaleFontHeight(tk::fontHeight(9, dpi), percent)) << "the log's face";
        const int line = lineOf(tk::loadFont(tk::kFace, 9, true)->at(dpi));
        EXPECT_GE(testing::WindowHeight(w->exportButton()->hwnd()), line);
        EXPECT_GE(testing::WindowHeight(w->allRequestsBox()->hwnd()), line);
    };
    check(150);
    ASSERT_TRUE(testing::ChangeTextScale(main, accessibility, 225));
    check(225);
    ASSERT_TRUE(testing::ChangeTextScale(main, accessibility, 100));
    pump();
    const int dpi = w->window()->dpi();
    EXPECT_EQ(testing::FontCharHeight(reinterpret_cast<HFONT>(SendMessageW(w->textView()->hwnd(), WM_GETFONT, 0, 0))),
              tk::fontHeight(9, dpi));
    EXPECT_EQ(testing::WindowHeight(w->exportButton()->hwnd()), tk::Scale(32, dpi));
}

// "打开日志目录", also in the elevated copy: Explorer by its full path, and only for a plain folder,
// never for a link that leads elsewhere (a folder a user may have pointed it at).
TEST(LogFolderOpen, ExplorerByItsPathOnlyForAPlainFolder) {
    TempDir dir;
    const std::string logs = dir.file("logs");
    ASSERT_TRUE(platform::CreateDirectories(logs));
    auto command = explorerCommandFor(logs);
    ASSERT_TRUE(command) << command.error().message;
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    EXPECT_EQ(*command, platform::BuildCommandLine(JoinPath({win32::Narrow(windows), "explorer.exe"}), {logs}));

    testing::WriteFile(dir.file("a-file"), "x");
    EXPECT_FALSE(explorerCommandFor(dir.file("a-file")));
    EXPECT_FALSE(explorerCommandFor(dir.file("missing")));
    const std::string links = platform::GetEnv("BRIVEL_TEST_LINKS");
    if (links.empty()) GTEST_SKIP() << "BRIVEL_TEST_LINKS not set (the ctest fixture makes it)";
    auto linked = explorerCommandFor(JoinPath({links, "root-link"}));
    ASSERT_FALSE(linked);
    EXPECT_NE(linked.error().message.find("链接"), std::string::npos) << linked.error().message;
    EXPECT_TRUE(explorerCommandFor(JoinPath({links, "victim"})));
}

}  // namespace
}  // namespace brivel::ui
