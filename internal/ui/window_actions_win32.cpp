// The main window's form handlers, the status poll and the status display.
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

// Turns the window's actions into service calls and the service's status into what the window
// shows. Connect, disconnect and a protocol change each need the token from ReadToken; without it,
// connect and disconnect start this program again with elevation, while a protocol change is
// refused. pollLoop asks for the status in an endless loop and posts each answer to the app, where
// applyStatus lets ComputeDisplay decide which widgets change. While installing is set, answers
// collect in heldStatus_ instead. storedProto_, lastState and lastSig carry what the service last
// reported from one call to the next.
std::string clockNow() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return fmt::format("{:02}:{:02}:{:02}", t.wHour, t.wMinute, t.wSecond);
}

}  // namespace

// Fills the form from the service's settings; when the service gives none, the form keeps what it
// has.
void Window::loadConfig() {
    auto got = ipcclient::GetConfig();
    if (!got) return;
    const ipc::Config& cfg = *got;
    if (auto text = ServerFieldText(cfg)) server.edit->setText(*text);
    network.edit->setText(cfg.Network);
    secret.edit->setText(cfg.Secret);
    vip.edit->setText(cfg.VIP);
    // A protocol that ProtoIndex does not know gives a negative index; the selection and
    // storedProto_ then stay as they were.
    if (const int i = ProtoIndex(cfg.Protocol); i >= 0) {
        proto->setSel(i);
        storedProto_ = i;
    }
}

ipc::Config Window::formConfig() {
    return FormConfig(server.Text(), network.Text(), secret.Text(), vip.Text(), proto->selIndex());
}

// Connect and disconnect are opposites here: busy turns the first off and the second on, for
// buttons and menu items alike. Each pointer is tested because the menu items exist only with a
// tray icon.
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
    // The token is read before the secret is checked, so without a token the elevated run gets the
    // form's settings as they stand.
    auto token = ipcclient::ReadToken();
    if (!token) {
        runElevated("connect", cfg);
        return;
    }
    // An asterisk marks the secret as the masked text put in the form, not the real one, so it
    // must not be sent as a new secret.
    if (Contains(cfg.Secret, "*")) {
        message("密钥是打码显示,请先输入完整密钥。", tk::BoxStyle::Warning);
        return;
    }
    if (auto r = ipcclient::Connect(cfg, *token); !r) {
        message("连接失败: " + r.error().message, tk::BoxStyle::Error);
        return;
    }
    // Shown at once rather than at the next poll, which can be seconds away; applyStatus then
    // replaces it with the reported state.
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
    // Remembered before the checks below, so a later GetConfig failure can put this choice back on
    // the screen.
    storedProto_ = stored;
    // Nothing stored yet: the choice stays in the form and goes with the first connect.
    if (cfg.Secret.empty()) return;
    // Only the protocol is replaced in the settings just read from the service, so unsaved edits
    // in the other fields are not sent with it.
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
    // Base64 has no spaces or quotes, so the encoded settings stay one command-line argument.
    if (cfg) args += " --payload " + Base64Encode(ipc::Encode(*cfg));
    if (auto r = ui::runElevated(*exe, args, win->hwnd()); !r) {
        message("连接/断开组网需要管理员权限, 但提权被取消或失败。\n\n" + r.error().message, tk::BoxStyle::Warning,
                "需要管理员权限");
        return;
    }
    // Success means only that the elevated program started. Connect shows progress at once; after
    // a disconnect the display changes with a later poll.
    if (op == "connect") {
        hero->setState("连接中…", colDotBusy);
        applyBusy(true);
    }
}

// Never returns and sleeps between calls, so it needs a thread of its own. The wait starts after
// the answer, which makes the interval three seconds plus the time of the call.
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
            // The task holds copies of st and err, since the loop moves on before it runs. It
            // reads installing when it runs, so an answer fetched before an install began is held
            // too.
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
    // ComputeDisplay gets a status or an error, never both: the other pointer is null. Fields it
    // leaves empty in the result leave their widgets untouched.
    const DisplayUpdate u = ComputeDisplay(error ? nullptr : &status, error ? &*error : nullptr, lastSig, clockNow());
    if (u.lastState) lastState = *u.lastState;
    if (u.heroIp) hero->setIP(*u.heroIp);
    if (u.hero) hero->setState(u.hero->text, u.hero->color);
    // Rows are replaced only when a new signature comes back; lastSig goes into the next
    // ComputeDisplay call for comparison.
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

}  // namespace brivel::ui
