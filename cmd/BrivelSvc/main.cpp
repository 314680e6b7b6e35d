// BrivelSvc entry: chooses install, uninstall, console or service mode.
#include <string>
#include <vector>

#include "common/flags.h"
#include "install.h"
#include "ipc/contract.h"
#include "options.h"
#include "platform/console.h"
#include "platform/service.h"
#include "platform/system.h"
#include "report.h"
#include "svc/app.h"
#include "svc/preset.h"
#include "version.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_util.h"
#endif

namespace brivel::svcmain {
namespace {

Result<void> runService() {
    svc::WindowsService service{brivel::kVersion};
    return platform::RunServiceDispatcher(
        ipc::kServiceName, [&](platform::ControlQueue& q, const auto& report) { return service.Execute(q, report); });
}

int run(const std::string& program, const std::vector<std::string>& args) {
    FlagSet flags(program);
    svc::DefineServiceOptions(flags);
    switch (flags.Parse(args)) {
        case FlagSet::Outcome::Help: platform::PrintErr(flags.Usage()); return 0;
        case FlagSet::Outcome::Error: platform::PrintErr(flags.ErrorText() + "\n" + flags.Usage()); return 2;
        case FlagSet::Outcome::Ok: break;
    }
    if (const std::string out = flags.GetString("report"); !out.empty())
        return svcmain::RunServiceReport(brivel::kVersion, out);
    Result<void> result;
    if (flags.GetBool("install")) {
        result = installService(SystemCommandRunner());
    } else if (flags.GetBool("uninstall")) {
        result = uninstallService(SystemCommandRunner());
    } else if (const std::string preset = flags.GetString("preset"); !preset.empty()) {
        auto applied = svc::ApplyPresetFile(preset);
        if (applied) {
            platform::PrintOut(*applied + "\n");
            // Saved either way; a service that does not restart takes it at its next start.
            auto restarted = restartServiceIfRunning();
            if (restarted && *restarted) platform::PrintOut("服务已重启, 按新配置运行\n");
            if (!restarted) {
                platform::PrintOut("警告: 服务未能重启, 新配置在服务下次启动时生效: " + restarted.error().message +
                                   "\n");
            }
        } else {
            result = Fail(applied.error());
        }
    } else if (flags.GetBool("console")) {
        result = svc::RunConsole();
    } else {
        auto asService = platform::IsServiceProcess();
        result = (asService && *asService) ? runService() : svc::RunConsole();
    }
    if (!result) {
        platform::PrintErr("错误: " + result.error().message + "\n");
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace brivel::svcmain

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    // DLLs that are not KnownDLLs are looked for in the system directory only, never beside the
    // program first (a folder someone else may write to).
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(brivel::win32::Narrow(argv[i]));
    const std::string program = argc > 0 ? brivel::win32::Narrow(argv[0]) : "BrivelSvc";
#else
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string program = argc > 0 ? argv[0] : "brivel-svc";
#endif
    // The stop steps are done when run returns, but serving threads may still be answering a
    // request: the process ends here, without exit-time destructors under their feet.
    uint32_t code = 1;
    try {
        code = static_cast<uint32_t>(brivel::svcmain::run(program, args));
    } catch (const std::exception& e) {
        brivel::platform::PrintErr(std::string("错误: ") + e.what() + "\n");
    }
    brivel::platform::EndProcess(code);
}
