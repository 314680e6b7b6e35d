// The log window: building it, fetching off the GUI thread, the refresh timer and the elevated copy.
#include "ui/log_window.h"

#include "ipc/contract.h"
#include "platform/locations.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "tk/widget_builder.h"
#include "ui/client_log.h"
#include "ui/client_look.h"
#include "ui/elevate.h"
#include "ui/folder_open.h"
#include "ui/look.h"
#include "ui/report_export.h"
#include "ui/system_look.h"
#include "version.h"

namespace brivel::ui {
namespace {

constexpr UINT_PTR kRefreshTimer = 0xB72;
constexpr const char* kMonoFace = "Consolas";  // Wine and older systems substitute a monospace face
// The window's first and least size, and its toolbar's row (96-DPI units, as designed).
constexpr int kWidth = 820, kHeight = 560, kMinWidth = 480, kMinHeight = 320, kBarHeight = 32, kTextPoints = 9;

// What the toolbar (and the notice's row) adds at a text size: the window grows by as much.
int barGrowth(int percent) {
    return 2 * (tk::TextRowHeight(kBarHeight, kTextPoints, percent) - kBarHeight);
}

}  // namespace

Result<std::unique_ptr<LogWindow>> LogWindow::New(Deps deps, bool endsAppOnClose) {
    std::unique_ptr<LogWindow> w(new LogWindow());
    w->deps_ = std::move(deps);
    // On failure the half-built window is destroyed on return, so the destructor has to cope with
    // a missing win_.
    if (auto r = w->build(endsAppOnClose); !r) return Fail(r.error());
    return w;
}

// The flag is cleared first, so results already posted are ignored when their turn comes. Then the
// workers are waited for, while the members are still there, and the timer goes last.
LogWindow::~LogWindow() {
    *alive_ = false;
    fetches_.stopAndJoin();
    if (win_ && win_->hwnd()) KillTimer(win_->hwnd(), kRefreshTimer);
}

Result<void> LogWindow::build(bool endsAppOnClose) {
    auto mw = tk::MainWindow::New("Brivel 日志");
    if (!mw) return Fail(mw.error());
    win_ = std::move(*mw);
    tk::SetTextScale(readTextScalePercent());  // the fonts and rows the window is built with
    textScale_ = tk::TextScale();
    win_->setSize(tk::Size{tk::TextWidth(kWidth, textScale_), kHeight + barGrowth(textScale_)});
    win_->setMinimumSize(tk::Size{tk::TextWidth(kMinWidth, textScale_), kMinHeight + barGrowth(textScale_)});
    tk::setBg(win_.get(), colCard);  // the kit's controls paint on the card colour
    win_->setLayout(tk::vboxLayout(tk::Margins{14, 12, 14, 14}, 10));

    tk::WidgetBuilder b;
    tk::Composite* bar =
        b.box(win_.get(), {.layout = tk::hboxLayout(tk::Margins{}, 8), .place = {.height = kBarHeight, .bg = colCard}});
    if (bar) bar->setTextLine(kTextPoints);
    serviceTab_ = b.button(bar, {.text = "服务日志",
                                 .onClick = [this] { selectTab(LogKind::Service); },
                                 .place = {.width = 110, .height = 32}});
    coreTab_ = b.button(bar, {.text = "内核日志",
                              .style = tk::btnSecondary,
                              .onClick = [this] { selectTab(LogKind::Core); },
                              .place = {.width = 110, .height = 32}});
    b.stretch(bar);
    // Only the service log has request lines: the box is for its tab.
    allRequests_ = b.checkBox(
        bar, {.text = "显示全部请求", .onToggle = [this](bool) { refresh(); }, .place = {.width = 120, .height = 32}});
    autoRefresh_ = b.checkBox(bar, {.text = "自动刷新", .checked = true, .place = {.width = 100, .height = 32}});
    exportButton_ = b.button(bar, {.text = "导出诊断信息…",
                                   .style = tk::btnSecondary,
                                   .onClick =
                                       [this] {
                                           if (deps_.exportReport) deps_.exportReport(win_->hwnd());
                                       },
                                   .place = {.width = 130, .height = 32}});
    b.button(bar, {.text = "打开日志目录",
                   .style = tk::btnSecondary,
                   .onClick =
                       [this] {
                           if (auto r = openFolderInExplorer(LogFolder()); !r)
                               tk::MessageBox(win_.get(), "Brivel 日志", r.error().message, tk::BoxStyle::Warning);
                       },
                   .place = {.width = 130, .height = 32}});
    notice_ = b.box(win_.get(), {.layout = tk::hboxLayout(tk::Margins{}, 10), .place = {.height = 0, .bg = colCard}});
    if (notice_) notice_->setTextLine(kTextPoints);
    noticeText_ = b.label(notice_, {.text = "查看日志需要管理员权限(令牌和日志目录只有管理员能读)。",
                                    .font = tk::loadFont(kFace, 9, false),
                                    .color = colBad,
                                    .bg = colCard});
    b.stretch(notice_);
    b.button(
        notice_,
        {.text = "以管理员身份查看", .onClick = [this] { openElevated(); }, .place = {.width = 150, .height = 32}});
    if (auto r = b.result(); !r) return r;
    auto view = tk::TextView::New(win_.get());
    if (!view) return Fail(view.error());
    view_ = *view;
    if (const tk::UiFont* mono = tk::loadFont(kMonoFace, 9, false)) {
        view_->setFont(mono->at(win_->dpi()));
        // On a monitor of another scale the log's face comes at that size too: painted text asks
        // for its font at the window's DPI itself, the view keeps the one it is given.
        win_->onDpiChanged = [this, mono](int dpi) { view_->setFont(mono->at(dpi)); };
    }
    notice_->setVisible(false);

    win_->hooks.push_back([this](UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_SETTINGCHANGE) {
            followTextScale();
            return std::nullopt;
        }
        if (msg != WM_TIMER || wp != kRefreshTimer) return std::nullopt;
        if (IsWindowVisible(win_->hwnd()) && autoRefresh_->isChecked()) refresh();
        return 0;
    });
    win_->onClosing = [this, endsAppOnClose] {
        if (endsAppOnClose) {
            tk::App::Get().exit(0);
            return false;
        }
        KillTimer(win_->hwnd(), kRefreshTimer);
        win_->hide();
        return true;
    };
    return {};
}

void LogWindow::followTextScale() {
    const int percent = readTextScalePercent();
    tk::SetTextScale(percent);
    if (percent == textScale_) return;
    textScale_ = percent;
    win_->setMinimumSize(tk::Size{tk::TextWidth(kMinWidth, percent), kMinHeight + barGrowth(percent)});
    if (const tk::UiFont* mono = tk::loadFont(kMonoFace, 9, false)) view_->setFont(mono->at(win_->dpi()));
    win_->relayoutTree();
    RedrawWindow(win_->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void LogWindow::show() {
    win_->show();
    win_->relayout();
    SetForegroundWindow(win_->hwnd());
    // Setting a timer with an id already in use replaces it, so repeated calls never leave two
    // running. The first tick comes after 3 s, hence the fetch right below.
    SetTimer(win_->hwnd(), kRefreshTimer, kRefreshMs, nullptr);
    refresh();
}

void LogWindow::styleTabs() {
    serviceTab_->setStyle(tab_ == LogKind::Service ? tk::btnPrimary : tk::btnSecondary);
    coreTab_->setStyle(tab_ == LogKind::Core ? tk::btnPrimary : tk::btnSecondary);
    allRequests_->setEnabled(tab_ == LogKind::Service);
}

void LogWindow::selectTab(LogKind kind) {
    tab_ = kind;
    styleTabs();
    // Empties the view at once, so the other log's lines do not stand under the new tab while the
    // fetch runs.
    view_->setLines({});
    refresh();
}

void LogWindow::refresh() {
    const unsigned generation = ++generation_;
    const LogKind kind = tab_;
    const bool allRequests = allRequests_->isChecked();
    std::weak_ptr<bool> alive = alive_;
    auto fetch = deps_.fetch;
    fetches_.spawn([this, alive, fetch, kind, allRequests, generation](std::stop_token) {
        LogFetch got = fetch(kind, allRequests);
        // Refused only once the window is gone: then nobody is left to show the lines to.
        (void)tk::App::Get().post([this, alive, kind, generation, got = std::move(got)] {
            if (auto a = alive.lock(); a && *a) applyFetch(kind, generation, got);
        });
    });
}

void LogWindow::applyFetch(LogKind kind, unsigned generation, const LogFetch& got) {
    if (generation != generation_ || kind != tab_) return;  // a newer fetch is on its way
    // The notice takes room only while it is up.
    const bool needsAdmin = got.outcome == LogFetch::NeedsAdmin;
    notice_->setFixedHeight(needsAdmin ? kBarHeight : 0);
    notice_->setVisible(needsAdmin);
    win_->relayout();
    switch (got.outcome) {
        case LogFetch::Lines: view_->setLines(got.lines); break;
        case LogFetch::NeedsAdmin: view_->setLines({}); break;
        case LogFetch::Failed: view_->setLines({"读取日志失败: " + got.error}); break;
    }
}

void LogWindow::openElevated() {
    // The window that is already elevated sets no elevate function, so the button does nothing
    // there.
    if (!deps_.elevate) return;
    if (auto r = deps_.elevate(win_->hwnd()); !r) {
        tk::MessageBox(win_.get(), "Brivel 日志", "没有以管理员身份打开日志窗口: " + r.error().message,
                       tk::BoxStyle::Warning);
    }
}

std::string LogWindow::shownText() const {
    return view_->text();
}

bool LogWindow::needsAdminShown() const {
    return notice_->visible();
}

int RunLogWindowOp() {
    (void)ApplyLook();  // the palette the window is built in; no window yet to repaint
    if (auto r = tk::App::Get().init(ClientLook()); !r) return 1;
    // An elevated copy takes the user's environment: what it ignores there is on record.
    for (const std::string& note : platform::IgnoredOverrideNotes()) writeDiag(note);
    LogWindow::Deps deps;  // already elevated: nothing more to offer
    ReportExporter exporter(kVersion);
    deps.exportReport = [&exporter](HWND owner) { exporter.run(owner); };
    auto w = LogWindow::New(std::move(deps), /*endsAppOnClose=*/true);
    if (!w) {
        writeDiag("日志窗口: " + w.error().message);
        return 1;
    }
    (*w)->window()->hooks.push_back([](UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        if (MayChangeLook(msg, wp, lp)) (void)ApplyLook();
        return std::nullopt;
    });
    (*w)->show();
    (void)ApplyLook();  // the title bar, now that there is one
    const int code = tk::App::Get().run((*w)->window());
    return code;
}

}  // namespace brivel::ui
