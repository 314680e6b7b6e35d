// The main window: building the tree, the form handlers, status display, tray, install flow.
#include "ui/window.h"

#include <fmt/format.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <thread>

#include "common/strings.h"
#include "ipc/codec.h"
#include "ipcclient/client.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "ui/autostart.h"
#include "ui/display.h"
#include "ui/elevate.h"
#include "ui/geometry.h"
#include "ui/install.h"

namespace brivel::ui {
namespace {

constexpr const char* kFace = "Microsoft YaHei UI";

void setId(tk::Widget* w, int id) {
    if (w && w->hwnd()) SetWindowLongPtrW(w->hwnd(), GWLP_ID, id);
}

std::string sizeText(int w, int h) {
    return fmt::format("{{{} {}}}", w, h);
}
std::string rectText(const tk::Rect& r) {
    return fmt::format("{{{} {} {} {}}}", r.x, r.y, r.w, r.h);
}

std::string clockNow() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return fmt::format("{:02}:{:02}:{:02}", t.wHour, t.wMinute, t.wSecond);
}

}  // namespace

int Window::message(const std::string& text, tk::BoxStyle style, const std::string& title) {
    return tk::MessageBox(win.get(), title, text, style);
}

Result<FieldBox> Window::addFieldRow(tk::Widget* parent, const std::string& label, bool password,
                                     const std::function<Result<tk::Widget*>(tk::Widget*)>& extra) {
    auto row = tk::Composite::New(parent);
    if (!row) return Fail(row.error());
    setBg(*row, colCard);
    (*row)->setLayout(hboxLayout(tk::Margins{}, 8));
    auto lbl = TextLabel::New(*row, label, loadFont(kFace, 9, false), colTextDim, colCard, DT_RIGHT, 0);
    if (!lbl) return Fail(lbl.error());
    (*lbl)->setPadR(10);
    (*lbl)->setFixedSize(tk::Size{88, 34});
    auto box = newFieldBox(*row, password);
    if (!box) return Fail(box.error());
    if (extra) {
        if (auto e = extra(*row); !e) return Fail(e.error());
    }
    return *box;
}

Result<void> Window::build() {
    using namespace mainlayout;
    auto mw = tk::MainWindow::New("Brivel Client");
    if (!mw) return Fail(mw.error());
    win = std::move(*mw);
    win->setSize(tk::Size{736, 768});
    win->setMinimumSize(tk::Size{700, 660});
    setBg(win.get(), colBg);
    if (HFONT f = walkFont(); f && reinterpret_cast<HFONT>(SendMessageW(win->hwnd(), WM_GETFONT, 0, 0)) != f)
        win->setFont(f);
    win->setLayout(vboxLayout(tk::Margins{}, 0));

    auto heroR = HeroPanel::New(win.get(), "Brivel");
    if (!heroR) return Fail(heroR.error());
    hero = *heroR;
    hero->setFixedHeight(kHeroHeight);

    auto bodyR = tk::Composite::New(win.get());
    if (!bodyR) return Fail(bodyR.error());
    body_ = *bodyR;
    setBg(body_, colBg);
    body_->setLayout(vboxLayout(tk::Margins{kBodyMarginSide, kBodyMarginTop, kBodyMarginSide, kBodyMarginBottom}, 0));
    if (auto s = ShellWindow::New(win.get())) {
        shell_ = std::move(*s);
        shell_->onResize = [this] {
            if (!pinSizes_ || !win) return;
            const tk::Rect rc = win->clientRect();
            if (rc.w == lastSize_.w && rc.h == lastSize_.h) return;
            lastSize_ = tk::Size{rc.w, rc.h};
            pinSizes_();
        };
    }

    // Settings card.
    auto card1R = Card::New(body_, 12, colCard, colCardBorder, true);
    if (!card1R) return Fail(card1R.error());
    card1_ = *card1R;
    card1_->setFixedHeight(kSettingsHeight);
    card1_->setLayout(vboxLayout(
        tk::Margins{kSettingsMarginLeft, kSettingsMarginTop, kSettingsMarginRight, kSettingsMarginBottom}, 0));
    auto title1 = TextLabel::New(card1_, "连接设置", loadFont(kFace, 9, true), colTextDim, colCard, 0, 0);
    if (!title1) return Fail(title1.error());
    (*title1)->setFixedHeight(kCardTitleHeight);
    card1_->layout()->addSpacing(kSettingsTitleGap);
    auto rowsR = tk::Composite::New(card1_);
    if (!rowsR) return Fail(rowsR.error());
    rows_ = *rowsR;
    setBg(rows_, colCard);
    rows_->setLayout(hboxLayout(tk::Margins{}, kFieldsToButtonsGap));
    auto leftR = tk::Composite::New(rows_);
    if (!leftR) return Fail(leftR.error());
    left_ = *leftR;
    setBg(left_, colCard);
    left_->setLayout(vboxLayout(tk::Margins{}, 3));

    auto serverR = addFieldRow(left_, "主控地址:", false);
    if (!serverR) return Fail(serverR.error());
    server = *serverR;
    auto networkR = addFieldRow(left_, "网络名称:", false);
    if (!networkR) return Fail(networkR.error());
    network = *networkR;
    auto secretR = addFieldRow(left_, "网络密钥:", true, [this](tk::Widget* row) -> Result<tk::Widget*> {
        auto cb = CheckBox::New(row, "显示密钥", false);
        if (!cb) return Fail(cb.error());
        showSecret = *cb;
        showSecret->setFixedSize(tk::Size{96, 34});
        showSecret->onToggle = [this](bool on) {
            if (secret.edit) secret.edit->setPasswordMode(!on);
        };
        return static_cast<tk::Widget*>(*cb);
    });
    if (!secretR) return Fail(secretR.error());
    secret = *secretR;
    auto vipR = addFieldRow(left_, "本机虚拟IP:", false);
    if (!vipR) return Fail(vipR.error());
    vip = *vipR;

    auto protoRow = tk::Composite::New(left_);
    if (!protoRow) return Fail(protoRow.error());
    setBg(*protoRow, colCard);
    (*protoRow)->setLayout(hboxLayout(tk::Margins{}, 8));
    auto protoLbl = TextLabel::New(*protoRow, "隧道协议:", loadFont(kFace, 9, false), colTextDim, colCard, DT_RIGHT, 0);
    if (!protoLbl) return Fail(protoLbl.error());
    (*protoLbl)->setPadR(10);
    (*protoLbl)->setFixedSize(tk::Size{88, 34});
    auto protoR = SelectBox::New(*protoRow, ProtocolLabels(), 0);
    if (!protoR) return Fail(protoR.error());
    proto = *protoR;
    proto->setFixedHeight(34);
    proto->onSel = [this](int i) { onProtocolChanged(i); };

    auto buttons = tk::Composite::New(rows_);
    if (!buttons) return Fail(buttons.error());
    (*buttons)->setFixedWidth(kButtonColumnWidth);
    setBg(*buttons, colCard);
    (*buttons)->setLayout(vboxLayout(tk::Margins{}, 8));
    auto connectR = CapsuleButton::New(*buttons, "连 接", btnPrimary);
    if (!connectR) return Fail(connectR.error());
    connectBtn = *connectR;
    connectBtn->setFixedHeight(36);
    connectBtn->setClickable([this] { onConnect(); });
    auto disconnR = CapsuleButton::New(*buttons, "断 开", btnSecondary);
    if (!disconnR) return Fail(disconnR.error());
    disconnBtn = *disconnR;
    disconnBtn->setFixedHeight(36);
    disconnBtn->setClickable([this] { onDisconnect(); });
    disconnBtn->setEnabled(false);
    auto autoR = CheckBox::New(*buttons, "开机自启", autostartPref());
    if (!autoR) return Fail(autoR.error());
    autoStart = *autoR;
    autoStart->setFixedHeight(24);
    autoStart->onToggle = [this](bool on) { onAutoStartToggle(on); };
    (*buttons)->layout()->addStretch();

    body_->layout()->addSpacing(kCardGap);

    // Peer card.
    auto card2R = Card::New(body_, 12, colCard, colCardBorder, true);
    if (!card2R) return Fail(card2R.error());
    card2_ = *card2R;
    card2_->setLayout(
        vboxLayout(tk::Margins{kPeersMarginSide, kPeersMarginTopBottom, kPeersMarginSide, kPeersMarginTopBottom}, 0));
    auto heading = tk::Composite::New(card2_);
    if (!heading) return Fail(heading.error());
    (*heading)->setFixedHeight(kCardTitleHeight);
    setBg(*heading, colCard);
    (*heading)->setLayout(hboxLayout(tk::Margins{}, 0));
    auto title2 = TextLabel::New(*heading, "节点列表", loadFont(kFace, 9, true), colTextDim, colCard, 0, 0);
    if (!title2) return Fail(title2.error());
    (*heading)->layout()->addStretch();
    auto refreshR = TextLabel::New(*heading, "", loadFont(kFace, 9, false), colTextDim, colCard, DT_RIGHT, 0);
    if (!refreshR) return Fail(refreshR.error());
    refreshLbl = *refreshR;
    refreshLbl->setFixedWidth(260);
    card2_->layout()->addSpacing(kPeersTitleGap);
    auto tableR = PeerTableView::New(card2_);
    if (!tableR) return Fail(tableR.error());
    table = *tableR;

    // Status line.
    auto status = tk::Composite::New(body_);
    if (!status) return Fail(status.error());
    (*status)->setFixedHeight(kStatusLineHeight);
    (*status)->setLayout(hboxLayout(tk::Margins{2, 0, 0, 0}, 0));
    auto footLeftR = TextLabel::New(*status, "就绪", loadFont(kFace, 9, false), colTextDim, colBg, 0, 0);
    if (!footLeftR) return Fail(footLeftR.error());
    footLeft = *footLeftR;
    (*status)->layout()->addStretch();
    auto footRightR =
        TextLabel::New(*status, "vi Vozuzo · v" + version, loadFont(kFace, 9, false), colTextDim, colBg, DT_RIGHT, 0);
    if (!footRightR) return Fail(footRightR.error());
    footRight = *footRightR;
    footRight->setFixedWidth(240);

    setId(hero, kIdHero);
    setId(connectBtn, kIdConnect);
    setId(disconnBtn, kIdDisconnect);
    setId(refreshLbl, kIdRefresh);
    setId(footLeft, kIdFootLeft);
    setId(footRight, kIdFootRight);
    setId(table, kIdTable);
    setId(server.edit, kIdServer);
    setId(network.edit, kIdNetwork);
    setId(secret.edit, kIdSecret);
    setId(vip.edit, kIdVip);
    setId(proto, kIdProto);
    setId(showSecret, kIdShowSecret);
    setId(autoStart, kIdAutoStart);

    pinSizes_ = [this] {
        const tk::Rect rc = win->clientRect();
        const PinnedSizes p = ComputePinSizes(rc.w, rc.h, win->dpi());
        body_->setFixedHeight(p.body);
        card2_->setFixedHeight(p.card2);
        table->setFixedHeight(p.table);
        rows_->setFixedHeight(p.rows);
        left_->setFixedSize(tk::Size{p.leftWidth, p.leftHeight});
        win->relayout();
        body_->relayout();
        card1_->relayout();
        card2_->relayout();
        rows_->relayout();
    };

    win->onDefault = [this] { onConnect(); };  // Enter in a field

    win->onClosing = [this] {
        if (exiting) return false;
        win->hide();
        return true;
    };

    applyIcons(win->dpi());
    win->onDpiChanged = [this](int dpi) { onDpiChanged(dpi); };
    setupTray();
    loadConfig();
    ensureAutoStartOnce();
    pinSizes_();  // the first paint already has the final layout
    if (!(startupOnly && tray)) win->show();

    tk::App::Get().post([this] {
        SetFocus(win->hwnd());
        const int d = win->dpi();
        RECT wr{};
        GetWindowRect(win->hwnd(), &wr);
        writeDiag(fmt::format("window shown size={} client={} dpi={} hero={} card1={} card2={} table={}",
                              sizeText(wr.right - wr.left, wr.bottom - wr.top), rectText(win->clientRect()), d,
                              rectText(hero->bounds()), rectText(card1_->bounds()), rectText(card2_->bounds()),
                              rectText(table->bounds())));
    });
    return {};
}

void Window::applyIcons(int dpi) {
    Icon* icon = loadAppIcon();
    if (!icon) return;
    HICON small = icon->handle(MulDiv(GetSystemMetrics(SM_CXSMICON), dpi, systemDpi()));
    HICON big = icon->handle(MulDiv(GetSystemMetrics(SM_CXICON), dpi, systemDpi()));
    if (!small && !big) {
        writeDiag("SetIcon 失败: " + platform::LastOsError().message);
        return;
    }
    win->setIcons(small, big);
}

int Window::systemDpi() {
    const int d = dpiY();
    return d > 0 ? d : 96;
}

void Window::onDpiChanged(int dpi) {
    // Painted text asks for its font at the window's DPI by itself; the system's edits are told.
    if (HFONT f = walkFont(dpi)) {
        win->setFont(f);
        for (FieldBox* box : {&server, &network, &secret, &vip}) {
            if (box->edit) box->edit->setFont(f);
        }
    }
    applyIcons(dpi);
    lastSize_ = tk::Size{0, 0};
    if (pinSizes_) pinSizes_();
    RECT wr{};
    GetWindowRect(win->hwnd(), &wr);
    writeDiag(fmt::format("dpi changed dpi={} size={} client={} hero={} card1={} card2={} table={}", dpi,
                          sizeText(wr.right - wr.left, wr.bottom - wr.top), rectText(win->clientRect()),
                          rectText(hero->bounds()), rectText(card1_->bounds()), rectText(card2_->bounds()),
                          rectText(table->bounds())));
}

void Window::loadConfig() {
    auto got = ipcclient::GetConfig();
    if (!got) return;
    const ipc::Config& cfg = *got;
    if (auto text = ServerFieldText(cfg)) server.edit->setText(*text);
    network.edit->setText(cfg.Network);
    secret.edit->setText(cfg.Secret);
    vip.edit->setText(cfg.VIP);
    if (const int i = ProtoIndex(cfg.Protocol); i >= 0) {
        proto->setSel(i);
        storedProto_ = i;
    }
}

ipc::Config Window::formConfig() {
    return FormConfig(server.Text(), network.Text(), secret.Text(), vip.Text(), proto->selIndex());
}

void Window::applyBusy(bool busy) {
    if (connectBtn) connectBtn->setEnabled(!busy);
    if (miConnect) miConnect->setEnabled(!busy);
    if (disconnBtn) disconnBtn->setEnabled(busy);
    if (miDisconnect) miDisconnect->setEnabled(busy);
}

void Window::onConnect() {
    const ipc::Config cfg = formConfig();
    if (cfg.Controller.empty() || cfg.Network.empty()) {
        message("请先填写主控地址和网络名称。", tk::BoxStyle::Warning);
        return;
    }
    if (!serviceInstalled()) {
        promptInstall(true);
        return;
    }
    auto token = ipcclient::ReadToken();
    if (!token) {
        runElevated("connect", cfg);
        return;
    }
    if (Contains(cfg.Secret, "*")) {
        message("密钥是打码显示,请先输入完整密钥。", tk::BoxStyle::Warning);
        return;
    }
    if (auto r = ipcclient::Connect(cfg, *token); !r) {
        message("连接失败: " + r.error().message, tk::BoxStyle::Error);
        return;
    }
    hero->setState("连接中…", colDotBusy);
    applyBusy(true);
    connectBtn->setText("连接中…");
}

void Window::onDisconnect() {
    auto token = ipcclient::ReadToken();
    if (!token) {
        runElevated("disconnect", std::nullopt);
        return;
    }
    if (auto r = ipcclient::Disconnect(*token); !r) {
        message("断开失败: " + r.error().message, tk::BoxStyle::Error);
    }
}

void Window::onProtocolChanged(int index) {
    if (index < 0 || index >= ipc::kProtocolCount || installing) return;
    // A choice the service did not take goes back off the screen, with the reason in the status line.
    auto refuse = [this](int shown, const std::string& why) {
        if (shown >= 0) proto->setSel(shown);
        footLeft->setText(why);
        writeDiag("隧道协议未保存: " + why);
    };
    auto got = ipcclient::GetConfig();
    if (!got) {
        refuse(storedProto_, got.error().message);
        return;
    }
    ipc::Config cfg = std::move(*got);
    const int stored = ProtoIndex(cfg.Protocol);
    storedProto_ = stored;
    // Nothing stored yet: the choice stays in the form and goes with the first connect.
    if (cfg.Secret.empty()) return;
    cfg.Protocol = ipc::kProtocols[index].value;
    auto token = ipcclient::ReadToken();
    if (!token) {
        refuse(stored, "需要管理员权限才能更改隧道协议");
        return;
    }
    if (auto r = ipcclient::SetConfig(cfg, *token); !r) {
        refuse(stored, r.error().message);
        return;
    }
    storedProto_ = index;
    if ((lastState == ipc::kStateConnected || lastState == ipc::kStateConnecting) && tray) {
        tray->showInfo("Brivel", "隧道协议已切换为 " + ToUpperAscii(cfg.Protocol) + ",断开重连后生效");
    }
}

void Window::runElevated(const std::string& op, const std::optional<ipc::Config>& cfg) {
    auto exe = platform::ExecutablePath();
    if (!exe) return;
    std::string args = "--op " + op;
    if (cfg) args += " --payload " + Base64Encode(ipc::Encode(*cfg));
    if (auto r = ui::runElevated(*exe, args, win->hwnd()); !r) {
        message("连接/断开组网需要管理员权限, 但提权被取消或失败。\n\n" + r.error().message, tk::BoxStyle::Warning,
                "需要管理员权限");
        return;
    }
    if (op == "connect") {
        hero->setState("连接中…", colDotBusy);
        applyBusy(true);
    }
}

void Window::pollLoop() {
    for (;;) {
        ipc::Status st;
        std::optional<Error> err;
        if (auto r = ipcclient::Status()) {
            st = std::move(*r);
        } else {
            err = r.error();
        }
        try {
            tk::App::Get().post([this, st, err] {
                // During the install wait the window shows the install texts; polls wait for its end.
                if (installing) {
                    heldStatus_.emplace_back(st, err);
                    return;
                }
                applyStatus(st, err);
            });
        } catch (...) {
            // The next poll tries again.
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
}

void Window::applyStatus(const ipc::Status& status, const std::optional<Error>& error) {
    if (exiting) return;
    const DisplayUpdate u = ComputeDisplay(error ? nullptr : &status, error ? &*error : nullptr, lastSig, clockNow());
    if (u.lastState) lastState = *u.lastState;
    if (u.heroIp) hero->setIP(*u.heroIp);
    if (u.hero) hero->setState(u.hero->text, u.hero->color);
    if (u.tableSig) {
        lastSig = *u.tableSig;
        table->setRows(status.Net.Peers);
    }
    if (u.busy) applyBusy(*u.busy);
    if (u.connectText) connectBtn->setText(*u.connectText);
    if (u.footLeft) footLeft->setText(*u.footLeft);
    if (u.refresh) {
        refreshLbl->setText(u.refresh->text);
        refreshLbl->setColor(u.refresh->color);
    }
    if (u.tooltip && tray) tray->setToolTip(*u.tooltip);
}

void Window::setupTray() {
    auto icon = tk::NotifyIcon::New(win.get());
    if (!icon) return;
    tray = std::move(*icon);
    if (Icon* app = loadAppIcon()) tray->setIcon(app->handle(GetSystemMetrics(SM_CXSMICON)));
    tray->setToolTip("Brivel Client — 未连接");
    tray->addAction("显示主窗口", [this] { showFromTray(); });
    tray->addSeparator();
    miConnect = tray->addAction("连接", [this] { onConnect(); });
    miDisconnect = tray->addAction("断开", [this] { onDisconnect(); });
    tray->addSeparator();
    tray->addAction("卸载组网服务…", [this] { onUninstallService(); });
    tray->addSeparator();
    tray->addAction("退出", [this] { exitApp(); });
    tray->mouseDown.push_back([this](int, int, int button) {
        if (button == tk::kLeftButton) showFromTray();
    });
    tray->onAddResult = [this](bool added) {
        writeDiag(added ? "tray ready=true" : "tray ready=false (no taskbar, retries ended)");
        // Started at log-on and the taskbar never came: the window is the only way in left.
        if (!added && win && !IsWindowVisible(win->hwnd())) win->show();
    };
    tray->setVisible(true);
}

void Window::showFromTray() {
    win->show();
    SetFocus(win->hwnd());
    SetForegroundWindow(win->hwnd());
}

void Window::exitApp() {
    exiting = true;
    if (tray) tray->setVisible(false);
    tk::App::Get().exit(0);
}

void Window::ensureAutoStartOnce() {
    applyAutostart();
    if (autoStart) autoStart->setChecked(autostartPref());
}

void Window::onAutoStartToggle(bool on) {
    setAutostartPref(on);
    applyAutostart();
    const bool now = autostartPref();
    if (now == on) {
        writeDiag(std::string("登录自启 = ") + (on ? "true" : "false"));
        return;
    }
    autoStart->setChecked(now);
    writeDiag("写登录自启失败");
    message("设置开机自启失败,详情见 client.log", tk::BoxStyle::Warning);
}

void Window::showNotInstalled() {
    hero->setState(kHeroNotInstalled, colDotBusy);
    footLeft->setText(kFootNotInstalled);
}

void Window::firstRunCheck() {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (serviceInstalled()) return;
    try {
        if (startupOnly) {
            tk::App::Get().post([this] { showNotInstalled(); });
        } else {
            tk::App::Get().post([this] { promptInstall(true); });
        }
    } catch (...) {
    }
}

void Window::promptInstall(bool force) {
    if (installing || (prompted && !force)) return;
    prompted = true;
    const int answer = message(
        "检测到「Brivel 组网服务」还没有安装。\n\n服务负责在后台托管组网内核, 开机即联网、不依赖登录。\n"
        "现在安装并启动吗?(会弹出一次管理员授权)",
        tk::BoxStyle::Question);
    if (answer == IDYES) {
        installService();
    } else {
        showNotInstalled();
    }
}

void Window::installService() {
    installing = true;
    auto exe = findSvcExe();
    if (!exe) {
        installing = false;
        message("找不到 BrivelSvc.exe。\n请把服务端程序放到客户端同目录或 C:\\Program Files\\Brivel\\ 下。",
                tk::BoxStyle::Error);
        return;
    }
    hero->setState("正在安装组网服务…", colDotBusy);
    footLeft->setText("已弹出管理员授权窗口, 请在 UAC 对话框点「是」");
    auto process = ui::runElevated(*exe, "--install", win->hwnd());
    if (!process) {
        installing = false;
        message("安装失败: " + process.error().message, tk::BoxStyle::Error);
        hero->setState(kHeroNotInstalled, colDotBusy);
        return;
    }
    // The wait runs on a thread of its own, so the window keeps painting the texts above; input
    // is off until the outcome is in.
    EnableWindow(win->hwnd(), FALSE);
    auto handle = std::make_shared<win32::UniqueHandle>(std::move(*process));
    try {
        std::thread([this, handle] {
            InstallOutcome outcome = waitForInstall(handle->get());
            tk::App::Get().post([this, outcome] { finishInstall(outcome); });
        }).detach();
    } catch (...) {
        EnableWindow(win->hwnd(), TRUE);
        installing = false;
        message("安装失败: 无法等待服务启动", tk::BoxStyle::Error);
        hero->setState(kHeroNotInstalled, colDotBusy);
    }
}

Window::InstallOutcome Window::waitForInstall(HANDLE process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    bool programRunning = process != nullptr;
    while (std::chrono::steady_clock::now() < deadline) {
        // 700 ms between looks, cut short when the elevated program ends.
        if (programRunning && WaitForSingleObject(process, 700) == WAIT_OBJECT_0) {
            programRunning = false;
            DWORD code = 0;
            if (GetExitCodeProcess(process, &code) && code != 0) return {InstallOutcome::ProgramFailed, code};
            continue;  // it did its part: the service is looked at at once
        }
        if (!programRunning) std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // Any answer will do: what the status says is the poll's business.
        if (serviceInstalled() && ipcclient::Call(ipc::Method::Status, std::nullopt, ""))
            return {InstallOutcome::Ready, 0};
    }
    return {serviceInstalled() ? InstallOutcome::NotAnswering : InstallOutcome::NotRegistered, 0};
}

void Window::finishInstall(const InstallOutcome& outcome) {
    EnableWindow(win->hwnd(), TRUE);
    installing = false;
    // The polls held during the wait follow the outcome, in the order they came.
    struct ApplyHeld {
        Window& w;
        ~ApplyHeld() {
            auto held = std::move(w.heldStatus_);
            w.heldStatus_.clear();
            for (const auto& [st, err] : held) w.applyStatus(st, err);
        }
    } applyHeld{*this};
    switch (outcome.kind) {
        case InstallOutcome::Ready:
            hero->setState("服务已就绪", colDotOk);
            footLeft->setText("组网服务已安装并启动");
            loadConfig();
            return;
        case InstallOutcome::NotAnswering:
            hero->setState("服务已安装 · 等待启动", colDotBusy);
            footLeft->setText("服务已安装, 但暂时连不上 IPC, 稍后自动重试");
            return;
        case InstallOutcome::ProgramFailed:
            writeDiag(fmt::format("BrivelSvc.exe --install 退出码 {}", outcome.exitCode));
            message(fmt::format("安装失败: 服务程序退出码 {}", outcome.exitCode), tk::BoxStyle::Error);
            hero->setState(kHeroNotInstalled, colDotBusy);
            return;
        case InstallOutcome::NotRegistered:
            message("服务安装没有完成。\n如果你在 UAC 对话框点了「否」, 可以稍后再试。", tk::BoxStyle::Warning);
            hero->setState(kHeroNotInstalled, colDotBusy);
            return;
    }
}

void Window::onUninstallService() {
    const int answer =
        message("将停止并卸载本机的 Brivel 组网服务。\n\n已下载的文件不受影响;卸载后要重新安装才能入网。\n\n确定卸载?",
                tk::BoxStyle::Question);
    if (answer != IDYES) return;
    auto exe = findSvcExe();
    if (!exe) {
        message(exe.error().message, tk::BoxStyle::Warning);
        return;
    }
    if (auto r = ui::runElevated(*exe, "--uninstall", win->hwnd()); !r) {
        message("卸载失败: " + r.error().message, tk::BoxStyle::Error);
        return;
    }
    writeDiag("已请求卸载服务: " + *exe);
}

Result<void> RunWith(const std::string& version, bool startupOnly, const std::vector<std::string>& args) {
    if (auto r = tk::App::Get().init(); !r) return r;
    // The window lives until the process ends; its tasks refer to it.
    Window* w = new Window();
    w->version = version;
    w->startupOnly = startupOnly;
    writeDiag("run: args=[" + Join(args, " ") + "] startupOnly=" + (startupOnly ? "true" : "false"));
    if (auto r = w->build(); !r) return r;
    std::thread([w] { w->pollLoop(); }).detach();
    std::thread([w] { w->firstRunCheck(); }).detach();
    tk::App::Get().run(w->win.get());
    return {};
}

}  // namespace brivel::ui
