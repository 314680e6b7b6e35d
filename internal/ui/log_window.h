// The log window: the service log and the core log in two tabs, the last 500 lines each, newest
// at the bottom, refreshed every 3 s while shown; the service log without the routine request
// lines unless "显示全部请求" is ticked; selectable and copyable text; the logs folder one click
// away. Without an administrator's rights it says so and offers to open itself elevated.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/task_group.h"
#include "tk/controls.h"
#include "tk/text_view.h"
#include "tk/widgets.h"
#include "ui/log_source.h"

namespace brivel::ui {

class LogWindow {
public:
    struct Deps {
        // Starts the client elevated with "--op logs" (owned by the given window); the error when it did not.
        std::function<Result<void>(HWND owner)> elevate;
        // "导出诊断信息…": the report, saved where the user says (owned by the given window).
        std::function<void(HWND owner)> exportReport;
        // A log fetch, off the GUI thread (FetchLog unless a test says otherwise).
        std::function<LogFetch(LogKind, bool allRequests)> fetch = [](LogKind kind, bool allRequests) {
            return FetchLog(kind, allRequests);
        };
    };
    static constexpr UINT kRefreshMs = 3000;

    // endsAppOnClose: the window is the process's only one (the elevated "--op logs" run).
    static Result<std::unique_ptr<LogWindow>> New(Deps deps, bool endsAppOnClose);
    ~LogWindow();

    // Shows it in front, with a fresh fetch of the current tab.
    void show();
    tk::MainWindow* window() const { return win_.get(); }
    void selectTab(LogKind kind);
    LogKind tab() const { return tab_; }
    // What the text view shows, and whether the "needs an administrator" notice is up (tests).
    std::string shownText() const;
    tk::TextView* textView() const { return view_; }
    // "显示全部请求": the service log with the routine request lines too (off at first; the
    // choice holds while the process runs, as the window does).
    tk::CheckBox* allRequestsBox() const { return allRequests_; }
    bool needsAdminShown() const;
    // Fetches the current tab now (the timer and the tabs call it).
    void refresh();
    // The notice's button: starts the elevated copy.
    void openElevated();
    // "导出诊断信息…" (tests press it).
    tk::CapsuleButton* exportButton() const { return exportButton_; }
    // Windows' text size, read again (a setting change, or the main window heard of one): when it
    // changed, the log's face at the new size and every row laid out again.
    void followTextScale();

private:
    LogWindow() = default;
    Result<void> build(bool endsAppOnClose);
    void applyFetch(LogKind kind, unsigned generation, const LogFetch& got);
    void styleTabs();

    Deps deps_;
    std::unique_ptr<tk::MainWindow> win_;
    tk::CapsuleButton* serviceTab_ = nullptr;
    tk::CapsuleButton* coreTab_ = nullptr;
    tk::CheckBox* allRequests_ = nullptr;
    tk::CheckBox* autoRefresh_ = nullptr;
    tk::CapsuleButton* exportButton_ = nullptr;
    tk::Composite* notice_ = nullptr;
    tk::TextLabel* noticeText_ = nullptr;
    tk::TextView* view_ = nullptr;
    LogKind tab_ = LogKind::Service;
    unsigned generation_ = 0;  // a fetch for an older tab or refresh is dropped
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TaskGroup fetches_;
    int textScale_ = tk::kPlainTextScale;  // the text size the window is laid out for
};

// The "--op logs" run: the log window as the only window; 0 when it was closed.
int RunLogWindowOp();

}  // namespace brivel::ui
