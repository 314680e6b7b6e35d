// The main window: building the widget tree, DPI changes, waking and unlocking, and the run.
#include "ui/window.h"

#include <wtsapi32.h>

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "common/strings.h"
#include "ipc/contract.h"
#include "platform/locations.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "ui/app_builder.h"
#include "ui/client_log.h"
#include "ui/client_look.h"
#include "ui/display.h"
#include "ui/geometry.h"
#include "ui/look.h"
#include "ui/single_instance.h"
#include "ui/system_look.h"
#include "ui/user_prefs.h"

namespace brivel::ui {
namespace {

// Builds the main window, keeps its layout in step with size and DPI, and runs it. RunWith creates
// the Window, calls build, and queues start for when the loop is idle. build makes the window and
// the controller first, then the cards, whose callbacks use the controller, then the tray and the
// first layout. The text fields begin as frames only; their edits follow in an idle task, or
// earlier if formConfig needs them. A failure there lands in startError_, which RunWith returns
// after the loop ends.
std::string sizeText(int w, int h) {
    return fmt::format("{{{} {}}}", w, h);
}
std::string rectText(const tk::Rect& r) {
    // Doubled braces print as one, so a rectangle at the origin of 736 by 660 reads {0 0 736 660}.
    return fmt::format("{{{} {} {} {}}}", r.x, r.y, r.w, r.h);
}

}  // namespace

Window::Window(std::string version, bool startupOnly, TimeSource* time)
    : version_(std::move(version)), startupOnly_(startupOnly), time_(time), form_(formHooks()) {}

Window::~Window() = default;

SettingsForm::Hooks Window::formHooks() {
    SettingsForm::Hooks hooks;
    hooks.protocolPicked = [this](int index) { controller_->changeProtocol(index); };
    // The controller compares the form with the running settings.
    hooks.edited = [this](const ipc::Config& form) {
        if (controller_) controller_->formEdited(form);
    };
    hooks.editsFailed = [this](const Error& error) {
        startError_ = error;
        tk::App::Get().exit(1);
    };
    return hooks;
}

Result<void> Window::buildSettingsCard() {
    using namespace mainlayout;
    tk::WidgetBuilder b;
    settingsCard_ = b.card(
        body_,
        {.layout = tk::vboxLayout(
             tk::Margins{kSettingsMarginLeft, kSettingsMarginTop, kSettingsMarginRight, kSettingsMarginBottom}, 0),
         .place = {.height = kSettingsHeight}});
    b.caption(settingsCard_,
              {.text = "连接设置", .font = tk::loadFont(kFace, 9, true), .place = {.height = kCardTitleHeight}});
    b.spacing(settingsCard_, kSettingsTitleGap);
    settingsRow_ =
        b.box(settingsCard_, {.layout = tk::hboxLayout(tk::Margins{}, kFieldsToButtonsGap), .place = {.bg = colCard}});
    if (auto r = b.result(); !r) return r;
    if (auto r = form_.build(win_.get(), settingsRow_); !r) return r;

    tk::Composite* buttons = b.box(settingsRow_, {.layout = tk::vboxLayout(tk::Margins{}, kButtonGap),
                                                  .place = {.width = kButtonColumnWidth, .bg = colCard}});
    buttonColumn_ = buttons;
    connectBtn_ = b.button(buttons, {.text = "连 接",
                                     .onClick = [this] { controller_->connect(form_.config()); },
                                     .place = {.height = kButtonHeight, .id = kIdConnect}});
    disconnBtn_ = b.button(buttons, {.text = "断 开",
                                     .style = tk::btnSecondary,
                                     .onClick = [this] { controller_->disconnect(); },
                                     .enabled = false,
                                     .place = {.height = kButtonHeight, .id = kIdDisconnect}});
    autoStart_ = b.checkBox(buttons, {.text = "开机自启",
                                      .checked = autostartPref(),
                                      .onToggle = [this](bool on) { onAutoStartToggle(on); },
                                      .place = {.height = kCheckHeight, .id = kIdAutoStart}});
    lostNotice_ = b.checkBox(buttons, {.text = "断线提醒",
                                       .checked = lostNoticePref(),
                                       .onToggle = [](bool on) { setLostNoticePref(on); },
                                       .place = {.height = kCheckHeight, .id = kIdLostNotice}});
    b.stretch(buttons);
    return b.result();
}

Result<void> Window::buildPeerCard() {
    using namespace mainlayout;
    AppBuilder b;
    const tk::Margins peersMargins{kPeersMarginSide, kPeersMarginTopBottom, kPeersMarginSide, kPeersMarginTopBottom};
    peerCard_ = b.card(body_, {.layout = tk::vboxLayout(peersMargins, 0)});
    tk::Composite* heading = b.box(
        peerCard_, {.layout = tk::hboxLayout(tk::Margins{}, 0), .place = {.height = kCardTitleHeight, .bg = colCard}});
    if (heading) heading->setTextLine(kTextPoints);
    b.caption(heading, {.text = "节点列表", .font = tk::loadFont(kFace, 9, true)});
    b.stretch(heading);
    refreshLbl_ = b.caption(
        heading,
        {.font = tk::loadFont(kFace, 9, false), .format = DT_RIGHT, .place = {.width = 260, .id = kIdRefresh}});
    b.spacing(peerCard_, kPeersTitleGap);
    table_ = b.peerTable(peerCard_, {.id = kIdTable});
    return b.result();
}

Result<void> Window::buildStatusLine() {
    using namespace mainlayout;
    tk::WidgetBuilder b;
    tk::Composite* status =
        b.box(body_, {.layout = tk::hboxLayout(tk::Margins{2, 0, 0, 0}, 0), .place = {.height = kStatusLineHeight}});
    if (status) status->setTextLine(kTextPoints);
    // The status text takes the room up to the link, cut with "…" where it does not fit (a long
    // copy notice); the link sits beside the version at the line's end at every width.
    footLeft_ = b.caption(status, {.text = "就绪",
                                   .font = tk::loadFont(kFace, 9, false),
                                   .format = DT_END_ELLIPSIS,
                                   .place = {.id = kIdFootLeft}});
    // Empty and without width while no policy manages the machine (window_managed_win32.cpp).
    footManaged_ = b.caption(status, {.font = tk::loadFont(kFace, 9, false),
                                      .format = DT_RIGHT | DT_END_ELLIPSIS,
                                      .padR = kLinkToVersionGap,
                                      .place = {.width = 0, .id = kIdFootManaged}});
    logsLink_ = b.label(status, {.text = "日志",
                                 .font = tk::loadFont(kFace, 9, false),
                                 .color = colAccent,
                                 .bg = colBg,
                                 .format = DT_RIGHT,
                                 .place = {.width = kLogsLinkWidth, .id = kIdLogsLink}});
    if (logsLink_) logsLink_->setClickable([this] { showLogs(); });
    b.spacing(status, kLinkToVersionGap);
    footRight_ = b.caption(status, {.text = "vi Vozuzo · v" + version_,
                                    .font = tk::loadFont(kFace, 9, false),
                                    .format = DT_RIGHT,
                                    .place = {.width = kVersionMaxWidth, .id = kIdFootRight}});
    // Their widths are measured in the font at its size (versionWidth, managedFootWidth), not designed.
    if (footManaged_) footManaged_->setTextLine(kTextPoints, false);
    if (footRight_) footRight_->setTextLine(kTextPoints, false);
    return b.result();
}

Result<void> Window::build() {
    using namespace mainlayout;
    auto mw = tk::MainWindow::New("Brivel Client");
    if (!mw) return Fail(mw.error());
    win_ = std::move(*mw);
    tk::SetTextScale(readTextScalePercent());  // the fonts and rows the window is built with
    textScale_ = tk::TextScale();
    sizeForText(/*grow=*/false);
    tk::setBg(win_.get(), colBg);
    if (HFONT f = tk::TextScale() == tk::kPlainTextScale ? tk::walkFont() : tk::walkFont(win_->dpi());
        f && reinterpret_cast<HFONT>(SendMessageW(win_->hwnd(), WM_GETFONT, 0, 0)) != f)
        win_->setFont(f);
    win_->setLayout(tk::vboxLayout(tk::Margins{}, 0));
    ControllerView& view = *this;
    controller_ = std::make_unique<Controller>(
        view, controllerSystem(), [](std::function<void()> fn) { return tk::App::Get().post(std::move(fn)); });

    AppBuilder b;
    hero_ = b.hero(win_.get(), "Brivel", {.height = kHeroHeight, .id = kIdHero});
    body_ = b.box(win_.get(), {.layout = tk::vboxLayout(
                                   tk::Margins{kBodyMarginSide, kBodyMarginTop, kBodyMarginSide, kBodyMarginBottom}, 0),
                               .place = {.bg = colBg}});
    if (auto r = b.result(); !r) return r;
    if (auto s = tk::ShellWindow::New(win_.get())) {
        shell_ = std::move(*s);
        shell_->onResize = [this] {
            if (!pinSizes_ || !win_) return;
            const tk::Rect rc = win_->clientRect();
            if (rc.w == lastSize_.w && rc.h == lastSize_.h) return;
            lastSize_ = tk::Size{rc.w, rc.h};
            pinSizes_();
        };
    }
    if (auto r = buildSettingsCard(); !r) return r;
    body_->layout()->addSpacing(kCardGap);
    if (auto r = buildPeerCard(); !r) return r;
    if (auto r = buildStatusLine(); !r) return r;
    wireTable();

    pinSizes_ = [this] {
        const tk::Rect rc = win_->clientRect();
        const PinnedSizes p = ComputePinSizes(rc.w, rc.h, win_->dpi(), tk::TextScale());
        const MainMeasures m = MainMeasuresAt(tk::TextScale());
        hero_->setFixedHeight(p.hero);
        settingsCard_->setFixedHeight(p.settings);
        buttonColumn_->setFixedWidth(m.buttonColumnWidth);
        body_->setFixedHeight(p.body);
        peerCard_->setFixedHeight(p.card2);
        table_->setFixedHeight(p.table);
        settingsRow_->setFixedHeight(p.rows);
        form_.setColumnSize(tk::Size{p.leftWidth, p.leftHeight});
        footRight_->setFixedWidth(versionWidth(win_->dpi()));
        footManaged_->setFixedWidth(managedFootWidth(win_->dpi()));
        win_->relayout();
        body_->relayout();
        settingsCard_->relayout();
        peerCard_->relayout();
        settingsRow_->relayout();
    };

    // Enter in a field presses the connect button as a click would: only while it is enabled, and then
    // it does what the button says ("连 接", or "应用并重连" for a changed form). A disabled button
    // means the form would restart a connection that runs as it says, or a request is under way.
    win_->onDefault = [this] {
        if (connectBtn_) connectBtn_->activate();
    };

    win_->onClosing = [this] {
        if (exiting_) return false;
        win_->hide();
        tellTrayOnce();
        return true;
    };

    applyIcons(win_->dpi());
    win_->onDpiChanged = [this](int dpi) { onDpiChanged(dpi); };
    watchPowerAndSession();
    followLook();
    setupTray();
    controller_->loadConfig();
    ensureAutoStartOnce();
    pinSizes_();  // the first paint already has the final layout
    if (!(startupOnly_ && tray_)) win_->show();

    // Once the window is on the screen: the fields' edits (the system's controls library loads
    // with the first), the tray icon, then the line for the log.
    tk::App::Get().whenIdle([this] { form_.ensureEdits(); });
    tk::App::Get().whenIdle([this] {
        if (tray_) tray_->startAdding();
    });
    tk::App::Get().whenIdle([this] {
        SetFocus(win_->hwnd());
        const int d = win_->dpi();
        RECT wr{};
        GetWindowRect(win_->hwnd(), &wr);
        writeDiag(fmt::format("window shown size={} client={} dpi={} hero={} card1={} card2={} table={}",
                              sizeText(wr.right - wr.left, wr.bottom - wr.top), rectText(win_->clientRect()), d,
                              rectText(hero_->bounds()), rectText(settingsCard_->bounds()),
                              rectText(peerCard_->bounds()), rectText(table_->bounds())));
    });
    return {};
}

// Kept apart from build so that RunWith can put it off until the first paint is done.
void Window::start() {
    controller_->start(/*firstRun=*/true, startupOnly_);
}

void Window::followLook() {
    win_->hooks.push_back([this](UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        // The text size comes with "WindowMetrics" on Windows, but reading it costs one value:
        // every setting change asks.
        if (msg == WM_SETTINGCHANGE) followTextScale();
        if (!MayChangeLook(msg, wp, lp)) return std::nullopt;
        const Look look = ApplyLook();
        refreshTrayIcon();
        writeDiag(fmt::format("look: {}", look == Look::Dark           ? "dark"
                                          : look == Look::HighContrast ? "high contrast"
                                                                       : "light"));
        return std::nullopt;  // the kit's own windows hear of it too
    });
}

void Window::followTextScale() {
    const int percent = readTextScalePercent();
    tk::SetTextScale(percent);
    if (percent == textScale_) return;
    textScale_ = percent;
    sizeForText(/*grow=*/true);
    // As after a change of DPI: the fonts at the new size, then every row and box laid out again.
    onDpiChanged(win_->dpi());
    win_->relayoutTree();
    RedrawWindow(win_->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    if (logs_) logs_->followTextScale();
    writeDiag(fmt::format("text size: {}%", percent));
}

void Window::sizeForText(bool grow) {
    const MainMeasures m = MainMeasuresAt(tk::TextScale());
    if (tk::TextScale() == tk::kPlainTextScale && !grow) {
        win_->setSize(tk::Size{m.width, m.height});
        win_->setMinimumSize(tk::Size{m.minWidth, m.minHeight});
        return;
    }
    // Larger text makes a larger window, but never one larger than the work area of its monitor
    // (in 96-DPI units): there the peer table shows fewer rows.
    const int d = std::max(1, win_->dpi());
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    int workW = m.width, workH = m.height;
    if (GetMonitorInfoW(MonitorFromWindow(win_->hwnd(), MONITOR_DEFAULTTOPRIMARY), &mi)) {
        workW = (mi.rcWork.right - mi.rcWork.left) * 96 / d;
        workH = (mi.rcWork.bottom - mi.rcWork.top) * 96 / d;
    }
    const tk::Size least{std::min(m.minWidth, workW), std::min(m.minHeight, workH)};
    win_->setMinimumSize(least);
    tk::Size want{std::min(m.width, workW), std::min(m.height, workH)};
    if (grow) {
        // A window the user sized keeps its size where it still holds the rows.
        RECT wr{};
        GetWindowRect(win_->hwnd(), &wr);
        want = tk::Size{std::max(least.w, static_cast<int>(wr.right - wr.left) * 96 / d),
                        std::max(least.h, static_cast<int>(wr.bottom - wr.top) * 96 / d)};
    }
    win_->setSize(want);
}

void Window::chooseLook(AppearanceChoice choice) {
    setAppearancePref(choice);
    for (int i = 0; i < 3; ++i) {
        if (miLook_[i]) miLook_[i]->checked = static_cast<int>(choice) == i;
    }
    (void)ApplyLook();
    refreshTrayIcon();
}

void Window::watchPowerAndSession() {
    // After sleep (or a locked screen) the status shown is as old as the sleep: ask at once rather
    // than at the end of the interval. Resume reaches every top-level window; PBT_APMRESUMESUSPEND,
    // which follows it when someone is at the machine, would only ask twice.
    win_->hooks.push_back([this](UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_POWERBROADCAST && wp == PBT_APMRESUMEAUTOMATIC) {
            controller_->resumed();
            return TRUE;
        }
        if (msg == WM_WTSSESSION_CHANGE && wp == WTS_SESSION_UNLOCK) controller_->unlocked();
        return std::nullopt;
    });
    // Session changes come only to a window that asks for them. The library is not needed for the
    // first paint: it is loaded, from the system's folder only, when the window is idle.
    HWND hwnd = win_->hwnd();
    tk::App::Get().whenIdle([hwnd] {
        using Register = BOOL(WINAPI*)(HWND, DWORD);
        HMODULE wts = LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        auto reg = wts ? reinterpret_cast<Register>(
                             reinterpret_cast<void*>(GetProcAddress(wts, "WTSRegisterSessionNotification")))
                       : nullptr;
        if (!reg || !reg(hwnd, NOTIFY_FOR_THIS_SESSION))
            writeDiag("会话通知不可用, 解锁后不立即刷新: " + platform::LastOsError().message);
    });
}

void Window::applyIcons(int dpi) {
    tk::Icon* icon = tk::loadAppIcon();
    if (!icon) return;
    // The metrics are taken as sizes at the system DPI and scaled to the window's: a 16 pixel
    // small icon at a system DPI of 96 becomes 16 * 144 / 96 = 24 pixels on a 144 DPI monitor.
    HICON small = icon->handle(MulDiv(GetSystemMetrics(SM_CXSMICON), dpi, systemDpi()));
    HICON big = icon->handle(MulDiv(GetSystemMetrics(SM_CXICON), dpi, systemDpi()));
    // One of the two sizes is enough to go on; with neither, the window keeps the icons it has.
    if (!small && !big) {
        writeDiag("SetIcon 失败: " + platform::LastOsError().message);
        return;
    }
    win_->setIcons(small, big);
}

int Window::versionWidth(int dpi) const {
    // The version's own width at this DPI, in 96-DPI units (rounded up, and a little over: a
    // face's widths do not scale exactly with its size), so the link comes right before it.
    const tk::UiFont* font = tk::loadFont(kFace, 9, false);
    const std::wstring text = win32::Widen(footRight_->text());
    SIZE extent{};
    {
        const win32::UniqueDc dc(CreateCompatibleDC(nullptr));
        const win32::SelectGuard keep(dc.get(), font ? font->at(dpi) : nullptr);
        if (!GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent))
            return mainlayout::kVersionMaxWidth;
    }
    const int d = dpi > 0 ? dpi : 96;
    return std::min(tk::TextWidth(mainlayout::kVersionMaxWidth, tk::TextScale()),
                    (static_cast<int>(extent.cx) * 96 + d - 1) / d + 4);
}

int Window::systemDpi() {
    const int d = tk::dpiY();
    // 96 is the Windows default DPI; falling back to it also keeps the divisor in applyIcons from
    // being zero.
    return d > 0 ? d : 96;
}

void Window::onDpiChanged(int dpi) {
    // Painted text asks for its font at the window's DPI by itself; the system's edits are told.
    if (HFONT f = tk::walkFont(dpi)) {
        win_->setFont(f);
        form_.setEditFont(f);
    }
    if (tk::ToolTips* tips = form_.toolTips()) tips->fitTextScale(dpi);
    applyIcons(dpi);
    lastSize_ = tk::Size{0, 0};
    if (pinSizes_) pinSizes_();
    RECT wr{};
    GetWindowRect(win_->hwnd(), &wr);
    writeDiag(fmt::format("dpi changed dpi={} size={} client={} hero={} card1={} card2={} table={}", dpi,
                          sizeText(wr.right - wr.left, wr.bottom - wr.top), rectText(win_->clientRect()),
                          rectText(hero_->bounds()), rectText(settingsCard_->bounds()), rectText(peerCard_->bounds()),
                          rectText(table_->bounds())));
}

Result<void> RunWith(const std::string& version, bool startupOnly, const std::vector<std::string>& args) {
    (void)ApplyLook();  // the palette the window is built in; no window yet to repaint
    if (auto r = tk::App::Get().init(ClientLook()); !r) return r;
    // The window lives until the process ends; its tasks refer to it.
    writeDiag("run: args=[" + Join(args, " ") + "] startupOnly=" + (startupOnly ? "true" : "false"));
    for (const std::string& note : platform::IgnoredOverrideNotes()) writeDiag(note);
    // One window per user and session: a second start shows the first one's window (at log-on it
    // only goes: the first one is in the tray already) and ends.
    const InstanceClaim instance = InstanceClaim::Claim();
    if (!instance.note().empty()) writeDiag(instance.note());
    if (instance.heldElsewhere()) {
        writeDiag(startupOnly ? "run: 本用户的窗口已在运行, 登录自启不再打开第二个"
                              : "run: 本用户的窗口已在运行, 请它显示到前面");
        if (!startupOnly) instance.wakeHolder();
        return {};
    }
    Window* w = new Window(version, startupOnly);
    if (auto r = w->build(); !r) return r;
    (void)ApplyLook();  // again for the title bar, now that there is one
    instance.answerIn(w->mainWindow(), [w] { w->showFromTray(); });
    // The first status is asked for once the window is painted.
    tk::App::Get().whenIdle([w] { w->start(); });
    tk::App::Get().run(w->mainWindow());
    if (const auto& failed = w->startError()) return Fail(*failed);
    return {};
}

}  // namespace brivel::ui
