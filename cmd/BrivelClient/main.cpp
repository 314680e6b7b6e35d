// BrivelClient entry: options, the crash guard, operation mode or window mode.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "common/flags.h"
#include "options.h"
#include "platform/process.h"
#include "platform/win32_util.h"
#include "ui/client_log.h"
#include "ui/crash.h"
#include "ui/log_window.h"
#include "ui/opmode.h"
#include "ui/report_export.h"
#include "ui/window.h"
#include "version.h"

namespace {

int run() {
    std::vector<std::string> args = brivel::platform::SplitCommandLine(brivel::win32::Narrow(GetCommandLineW()));
    const std::string program = args[0].empty() ? "BrivelClient.exe" : args[0];
    args.erase(args.begin());

    brivel::FlagSet flags(program);
    brivel::ui::DefineClientOptions(flags);
    switch (flags.Parse(args)) {
        case brivel::FlagSet::Outcome::Help: return 0;
        case brivel::FlagSet::Outcome::Error: return 2;
        case brivel::FlagSet::Outcome::Ok: break;
    }
    if (const std::string op = flags.GetString("op"); !op.empty()) {
        // "logs" is the one operation with a window: the log window, elevated. Common controls v6
        // (asked for in the manifest) give its boxes the system's look.
        if (op == "logs") {
            INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES};
            InitCommonControlsEx(&icc);
            return brivel::ui::RunLogWindowOp();
        }
        // The report without a window, for remote-support and management tools.
        if (op == "report")
            return brivel::ui::RunReportOp(brivel::kVersion, flags.GetString("out"), brivel::ui::ReadClientLogTail());
        return brivel::ui::RunOp(op, {flags.GetString("payload"), flags.GetString("payload-pipe")});
    }
    // The main window loads the controls library itself, with its fields' edits right after its
    // first paint: loading it is a large part of a start, and nothing before needs it.
    if (auto r = brivel::ui::RunWith(brivel::kVersion, flags.GetBool("startup"), args); !r) {
        brivel::ui::LogCrash("ERROR", r.error().message);
        return 1;
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // DLLs that are not KnownDLLs (msimg32, dbghelp and friends) are looked for in the system
    // directory only, never beside the program first.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    const int code = brivel::ui::RunGuarded(run);
    // The poll and first-run threads still run and may post to the window: no static destructor
    // may pull the toolkit away under them.
    ExitProcess(static_cast<UINT>(code));
}
