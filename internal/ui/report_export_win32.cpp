// The report's save dialog (comdlg32 loaded when first asked: the window's start needs none of
// it), client.log's tail, and the gathering task.
#include "ui/report_export.h"

#include <commdlg.h>

#include "common/path_clean.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "tk/toolkit.h"
#include "ui/client_log.h"

namespace brivel::ui {
namespace {

using win32::Narrow;
using win32::Widen;

using win32::UniqueModule;

void tellByBox(HWND owner, const std::string& text, bool failed) {
    tk::App::ModalScope modal;
    MessageBoxW(owner, Widen(text).c_str(), L"Brivel Client", MB_OK | (failed ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace

// Takes the more recently written client.log of the two folders. A missing or unreadable log is no
// failure to the caller: lines stays unset and whyNot holds the reason.
ClientLogTail ReadClientLogTail() {
    ClientLogTail out;
    std::optional<platform::FileInfo> newest;
    std::string path;
    for (const std::string& dir : {exeDir(), ClientLogFallbackDir()}) {
        if (dir.empty()) continue;
        const std::string candidate = JoinPath({dir, "client.log"});
        auto st = platform::Stat(candidate);
        // Strictly newer wins, so on equal times the one beside the program stays: written 10:00
        // there and 10:05 in the fallback folder, the fallback's is read. A directory of that name
        // is passed over.
        if (st && !st->isDir && (!newest || st->modified > newest->modified)) {
            newest = *st;
            path = candidate;
        }
    }
    if (path.empty()) {
        out.whyNot = "没有 client.log";
        return out;
    }
    auto text = platform::ReadWholeFile(path);
    if (!text) {
        out.whyNot = text.error().message;
        return out;
    }
    out.lines = report::TailLines(*text, report::kLogLines);
    return out;
}

std::optional<std::string> AskSavePath(HWND owner, const std::string& dir, const std::string& suggested) {
    // Looked for in System32 only, so a DLL of the same name beside the program is not picked up.
    // The module must stay loaded until the dialog returns, since save points into it.
    UniqueModule comdlg(LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!comdlg) return std::nullopt;
    using SaveFn = BOOL(WINAPI*)(OPENFILENAMEW*);
    auto save = reinterpret_cast<SaveFn>(reinterpret_cast<void*>(GetProcAddress(comdlg.get(), "GetSaveFileNameW")));
    if (!save) return std::nullopt;
    std::wstring file = Widen(suggested);
    // The buffer serves both ways: the suggested name goes in, the chosen full path comes back
    // over it. The zeros after the name end it, and nMaxFile counts wide characters, not bytes.
    file.resize(32768, L'\0');
    const std::wstring initial = Widen(dir);
    // Pairs of label and pattern, each ended by a null. The list ends at an empty string, which
    // the literal's own terminator supplies after the last \0.
    static const wchar_t kFilter[] = L"文本文件 (*.txt)\0*.txt\0所有文件 (*.*)\0*.*\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
    ofn.lpstrDefExt = L"txt";
    ofn.lpstrTitle = L"导出诊断信息";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    tk::App::ModalScope modal;
    // Zero means cancelled or failed; both come back as no path, and run then ends without a word.
    if (!save(&ofn)) return std::nullopt;
    return Narrow(file.c_str());
}

ReportExporter::ReportExporter(std::string version, AskPath ask, Tell tell)
    : version_(std::move(version)), ask_(std::move(ask)), tell_(std::move(tell)) {
    if (!ask_) {
        ask_ = [](HWND owner, const std::string& suggested) {
            return AskSavePath(owner, platform::KnownFolderPath(platform::KnownFolder::Desktop), suggested);
        };
    }
    if (!tell_) tell_ = tellByBox;
}

ReportExporter::~ReportExporter() {
    *alive_ = false;
    // The task reads version_ through this, so it must end before the members go.
    tasks_.stopAndJoin();
}

void ReportExporter::run(HWND owner) {
    if (*busy_) return;
    SYSTEMTIME t{};
    GetLocalTime(&t);
    const std::optional<std::string> path =
        ask_(owner, report::DefaultFileName(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond));
    if (!path) return;
    *busy_ = true;
    // The posted closure may outlive the exporter, so it carries a weak reference and touches this
    // only after checking it.
    std::weak_ptr<bool> alive = alive_;
    tasks_.spawn([this, alive, owner, path = *path](std::stop_token) {
        const report::Report r = MakeClientReport(version_, ReadClientLogTail());
        const Result<void> saved = SaveReport(path, r);
        const std::string text = saved ? "诊断信息已保存到\n" + path : "诊断信息没有保存: " + saved.error().message;
        // Refused only once the window is gone: then nobody is left to tell.
        (void)tk::App::Get().post([this, alive, owner, text, failed = !saved] {
            auto a = alive.lock();
            if (!a || !*a) return;
            *busy_ = false;
            // busy_ is cleared first, so it does not stay set while the message box waits for an
            // answer.
            tell_(owner, text, failed);
        });
    });
}

}  // namespace brivel::ui
