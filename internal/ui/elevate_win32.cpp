// Starting a program through the elevation prompt.
#include <windows.h>
#include <shellapi.h>

#include "common/path_clean.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "tk/com_scope.h"
#include "ui/elevate.h"
#include "ui/opmode.h"

namespace brivel::ui {

using win32::Widen;

Result<win32::UniqueHandle> runElevated(const std::string& path, const std::string& args, HWND owner) {
    bool okPath = true, okArgs = true;
    const std::wstring wpath = Widen(path, &okPath);
    const std::wstring wargs = Widen(args, &okArgs);
    if (!okPath || !okArgs) return Fail("invalid argument: text holds a NUL character");
    const std::wstring dir = Widen(DirName(path));
    SHELLEXECUTEINFOW info{sizeof(info)};
    // The process handle tells how the program ended; NOASYNC because the call may come from a
    // thread that ends right after it; no error box of the shell, the caller shows its own. The
    // owner brings the prompt to the front.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = owner;
    info.lpVerb = L"runas";
    info.lpFile = wpath.c_str();
    info.lpParameters = wargs.empty() ? nullptr : wargs.c_str();
    info.lpDirectory = dir.c_str();
    info.nShow = SW_SHOWNORMAL;
    const tk::ComScope com;
    SetLastError(ERROR_SUCCESS);
    if (!ShellExecuteExW(&info)) return Fail(platform::LastOsError());
    return win32::UniqueHandle(info.hProcess);  // may be empty: the shell does not always say
}

Result<std::unique_ptr<PipeHandoff>> runElevatedHandoff(const std::string& path, const std::string& args,
                                                        const std::string& input, HWND owner) {
    if (input.find('\n') != std::string::npos) return Fail("invalid argument: the input is more than one line");
    // Made before the start: the program may ask for its input at once.
    auto pipe = platform::HandoffPipe::Create(std::string(kHandoffPipePrefix));
    if (!pipe) return Fail(pipe.error());
    const std::string withPipe = (args.empty() ? args : args + " ") + "--payload-pipe " + pipe->name();
    auto process = runElevated(path, withPipe, owner);
    if (!process) return Fail(process.error());
    if (!*process) return Fail("系统没有告知启动的提权进程, 配置未交出");
    return std::make_unique<PipeHandoff>(std::move(*pipe), std::move(*process), input);
}

}  // namespace brivel::ui
