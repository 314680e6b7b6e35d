// "导出诊断信息…" of the tray menu and the log window: the system's save dialog (the desktop and
// Brivel-诊断-<time>.txt to start with), the report gathered off the GUI thread, and a word on how
// it went.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/task_group.h"
#include "ui/report.h"

namespace brivel::ui {

// client.log's last lines, from where the client writes it (beside the program, or the user's
// fallback folder: the one written last).
ClientLogTail ReadClientLogTail();

class ReportExporter {
public:
    // Where to save: the save dialog unless a test says otherwise; nothing when cancelled.
    using AskPath = std::function<std::optional<std::string>(HWND owner, const std::string& suggested)>;
    // How it went: the message box unless a test says otherwise.
    using Tell = std::function<void(HWND owner, const std::string& text, bool failed)>;
    explicit ReportExporter(std::string version, AskPath ask = {}, Tell tell = {});
    ~ReportExporter();
    ReportExporter(const ReportExporter&) = delete;
    ReportExporter& operator=(const ReportExporter&) = delete;

    // On the GUI thread: asks where, then gathers and writes on a task of its own.
    void run(HWND owner);
    // Whether a report is being gathered or written now.
    bool busy() const { return *busy_; }

private:
    std::string version_;
    AskPath ask_;
    Tell tell_;
    std::shared_ptr<bool> busy_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TaskGroup tasks_;
};

// The system's save dialog for a text file, starting in dir with the name suggested.
std::optional<std::string> AskSavePath(HWND owner, const std::string& dir, const std::string& suggested);

}  // namespace brivel::ui
