// The main window: building the widget tree, DPI changes, and the run.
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

void setId(tk::Widget* w, int id) {
    if (w && w->hwnd()) SetWindowLongPtrW(w->hwnd(), GWLP_ID, id);
}

std::string sizeText(int w, int h) {
    return fmt::format("{{{} {}}}", w, h);
}
std::string rectText(const tk::Rect& r) {
    return fmt::format("{{{} {} {} {}}}", r.x, r.y, r.w, r.h);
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
