// Test helper for the client's shell functions, run from a directory a test chose:
//   client_probe findsvc | crash-av | crash-throw | crash-handler | crash-posted | diag TEXT
//   client_probe handoff-wait DIR --payload-pipe NAME: the elevated copy's side of a hand-off. It
//   writes its own command line to DIR\handoff-cmdline, waits for a file DIR\release-handoff,
//   then fetches the line from the pipe into DIR\handoff-got (exit 0) or the error (exit 3).
// Copied as BrivelSvc.exe, "--install" waits for a file "release-install" beside it and exits with
// the number in it (the window's install wait).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/console.h"
#include "platform/fs.h"
#include "platform/win32_util.h"
#include "tk/gfx.h"
#include "tk/toolkit.h"
#include "ui/client_log.h"
#include "ui/client_look.h"
#include "ui/crash.h"
#include "ui/elevate.h"
#include "ui/opmode.h"
#include "ui/service_discovery.h"

int wmain(int argc, wchar_t** argv) {
    const std::string cmd = argc > 1 ? brivel::win32::Narrow(argv[1]) : "";
    return brivel::ui::RunGuarded([&]() -> int {
        if (cmd == "--install") {
            const std::string release = brivel::ui::exeDir() + "\\release-install";
            for (int i = 0; i < 6000; ++i) {  // two minutes at most
                if (auto text = brivel::platform::ReadWholeFile(release)) return std::atoi(text->c_str());
                Sleep(20);
            }
            return 99;
        }
        if (cmd == "handoff-wait" && argc > 4) {
            const std::string dir = brivel::win32::Narrow(argv[2]);
            using brivel::platform::Protection;
            brivel::IgnoreError(
                brivel::platform::WriteNewFile(dir + "\\handoff-cmdline", brivel::win32::Narrow(GetCommandLineW()),
                                               Protection::Inherited),
                "the test fails on the missing file");
            for (int i = 0; !brivel::platform::ReadWholeFile(dir + "\\release-handoff"); ++i) {
                if (i == 6000) return 99;  // two minutes at most
                Sleep(20);
            }
            auto line = brivel::ui::readHandoff(brivel::win32::Narrow(argv[4]));
            brivel::IgnoreError(brivel::platform::WriteNewFile(
                                    dir + "\\handoff-got", line ? *line : line.error().message, Protection::Inherited),
                                "the test fails on the missing file");
            return line ? 0 : 3;
        }
        if (cmd == "findsvc") {
            auto r = brivel::ui::findSvcExe();
            brivel::platform::PrintOut(r ? "found " + *r + "\n" : "error " + r.error().message + "\n");
            return r ? 0 : 1;
        }
        if (cmd == "crash-av") {
            volatile int* p = nullptr;
            *p = 42;  // an access violation reaches the guard
            return 0;
        }
        if (cmd == "crash-throw") throw std::runtime_error("forced failure");
        if (cmd == "crash-handler" || cmd == "crash-posted") {
            namespace tk = brivel::tk;
            if (!tk::App::Get().init(brivel::ui::ClientLook())) return 8;
            auto win = tk::MainWindow::New("probe");
            if (!win) return 8;
            constexpr UINT kThrow = WM_APP + 5;
            (*win)->hooks.push_back([](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (msg == kThrow) throw std::runtime_error("handler failure");
                return std::nullopt;
            });
            if (cmd == "crash-handler") {
                SendMessageW((*win)->hwnd(), kThrow, 0, 0);
            } else {
                (void)tk::App::Get().post([] { throw std::runtime_error("posted failure"); });  // lost: the test fails
            }
            (void)tk::App::Get().post([] { tk::App::Get().exit(0); });  // lost: the test's time-out ends it
            return tk::App::Get().run(win->get());                      // reached only when the fault went unnoticed
        }
        if (cmd == "icon") {
            using Source = brivel::tk::Icon::Source;
            // As the window does: the client hands the kit its icon file before asking for the icon.
            if (!brivel::tk::App::Get().init(brivel::ui::ClientLook())) return 8;
            brivel::tk::Icon* icon = brivel::tk::loadAppIcon();
            const char* name = "none";
            if (icon) {
                switch (icon->source()) {
                    case Source::File: name = "file"; break;
                    case Source::ExeResource:                       // the executable's own, read from its file...
                    case Source::OwnResource: name = "exe"; break;  // ...or from its image in memory
                    case Source::Shell32: name = "shell32"; break;
                }
            }
            brivel::platform::PrintOut(std::string(name) + "\n");
            return 0;
        }
        if (cmd == "elevate" && argc > 2) {
            auto r =
                brivel::ui::runElevated(brivel::win32::Narrow(argv[2]), argc > 3 ? brivel::win32::Narrow(argv[3]) : "");
            brivel::platform::PrintOut(r ? "ok\n" : "error " + r.error().message + "\n");
            return r ? 0 : 1;
        }
        if (cmd == "diag" && argc > 2) {
            brivel::ui::writeDiag(brivel::win32::Narrow(argv[2]));
            return 0;
        }
        return 9;
    });
}
