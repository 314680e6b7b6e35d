// The controller's threads, the status poll and the form's actions.
#include "ui/controller.h"

#include "common/strings.h"
#include "ipc/codec.h"
#include "ipcclient/client.h"

namespace brivel::ui {
namespace {

// What the window shows right after a connect request went out.
DisplayUpdate connectingDisplay() {
    DisplayUpdate u;
    u.hero = TextColor{"连接中…", colDotBusy};
    u.busy = true;
    u.connectText = "连接中…";
    return u;
}

}  // namespace

Controller::Controller(ControllerView& view, ControllerSystem system, PostToGui post)
    : view_(view), sys_(std::move(system)), post_(std::move(post)) {
    tasks_.spawn([this](std::stop_token stop) { workerLoop(stop); });
}

Controller::~Controller() {
    tasks_.stopAndJoin();
}

void Controller::start(bool firstRun, bool startupOnly) {
    tasks_.spawn([this](std::stop_token stop) {
        do {
            pollOnce();
        } while (sys_.time->sleepFor(kPollInterval, stop));
    });
    if (!firstRun) return;
    tasks_.spawn([this, startupOnly](std::stop_token stop) {
        if (sys_.time->sleepFor(kFirstRunDelay, stop)) firstRunCheck(startupOnly);
    });
}

void Controller::queue(std::function<void()> fn) {
    {
        std::lock_guard lock(mu_);
        work_.push_back(std::move(fn));
    }
    cv_.notify_one();
}

void Controller::workerLoop(std::stop_token stop) {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mu_);
            if (!cv_.wait(lock, stop, [this] { return !work_.empty(); })) return;
            fn = std::move(work_.front());
            work_.pop_front();
        }
        try {
            fn();
        } catch (const std::exception& e) {
            // A fault in one action must not end the others; it is on record.
            sys_.diag(std::string("后台操作失败: ") + e.what());
        }
    }
}

void Controller::post(std::function<void()> fn) {
    // The call runs later on the GUI thread: it does nothing once the controller is gone.
    std::weak_ptr<bool> alive = alive_;
    try {
        (void)post_([alive, fn = std::move(fn)] {
            if (alive.lock()) fn();
        });
    } catch (...) {
        // Nothing could be queued (out of memory): the next poll tries again.
    }
}

void Controller::close() {
    closed_ = true;
}

void Controller::pollOnce() {
    ipc::Status st;
    std::optional<Error> err;
    if (auto r = ipcclient::Status()) {
        st = std::move(*r);
    } else {
        err = r.error();
    }
    post([this, st = std::move(st), err = std::move(err)] {
        // During the install wait the window shows the install texts; polls wait for its end.
        if (installing_) {
            held_.emplace_back(st, err);
            return;
        }
        showStatus(st, err);
    });
}

void Controller::showStatus(const ipc::Status& status, const std::optional<Error>& error) {
    if (closed_) return;
    DisplayUpdate u = ComputeDisplay(error ? nullptr : &status, error ? &*error : nullptr, lastSig_, sys_.clock());
    // The tray icon changes with the displayed state only, not on every poll.
    if (u.tray && u.tray == shownTray_) u.tray.reset();
    if (u.tray) shownTray_ = u.tray;
    if (u.lastState) lastState_ = *u.lastState;
    if (u.tableSig) lastSig_ = *u.tableSig;
    view_.apply(u, status.Net.Peers);
    // The reason a balloon gives is what the window now shows.
    const std::string shown = u.hero ? u.hero->text : u.refresh ? u.refresh->text : std::string();
    if (auto balloon = notice_.onPoll(error ? std::string() : status.State, shown)) {
        if (!sys_.lostNoticeWanted || sys_.lostNoticeWanted()) view_.notify(balloon->title, balloon->text);
    }
}

void Controller::loadConfig() {
    queue([this] {
        auto got = ipcclient::GetConfig();
        if (!got) return;
        post([this, cfg = std::move(*got)] {
            if (const int i = ProtoIndex(cfg.Protocol); i >= 0) storedProto_ = i;
            view_.showConfig(cfg);
        });
    });
}

void Controller::connect(const ipc::Config& form) {
    if (form.Controller.empty() || form.Network.empty()) {
        view_.tell("请先填写主控地址和网络名称。", Notice::Warning, "Brivel Client");
        return;
    }
    queue([this, form] {
        if (!sys_.serviceInstalled()) {
            post([this] { promptInstall(true); });
            return;
        }
        auto token = ipcclient::ReadToken();
        if (!token) {
            post([this, form] { runElevatedOp("connect", form); });
            return;
        }
        if (Contains(form.Secret, "*")) {
            post([this] { view_.tell("密钥是打码显示,请先输入完整密钥。", Notice::Warning, "Brivel Client"); });
            return;
        }
        if (auto r = ipcclient::Connect(form, *token); !r) {
            post([this, why = r.error().message] { view_.tell("连接失败: " + why, Notice::Error, "Brivel Client"); });
            return;
        }
        post([this] { view_.apply(connectingDisplay(), {}); });
    });
}

void Controller::disconnect() {
    notice_.onDisconnectRequested();
    queue([this] {
        auto token = ipcclient::ReadToken();
        if (!token) {
            post([this] { runElevatedOp("disconnect", std::nullopt); });
            return;
        }
        if (auto r = ipcclient::Disconnect(*token); !r) {
            post([this, why = r.error().message] { view_.tell("断开失败: " + why, Notice::Error, "Brivel Client"); });
        }
    });
}

void Controller::refuseProtocol(const std::string& why) {
    // A choice the service did not take goes back off the screen, with the reason in the status line.
    if (storedProto_ >= 0) view_.showProtocol(storedProto_);
    DisplayUpdate u;
    u.footLeft = why;
    view_.apply(u, {});
    sys_.diag("隧道协议未保存: " + why);
}

void Controller::changeProtocol(int index) {
    if (index < 0 || index >= ipc::kProtocolCount || installing_) return;
    queue([this, index] {
        auto got = ipcclient::GetConfig();
        if (!got) {
            post([this, why = got.error().message] { refuseProtocol(why); });
            return;
        }
        ipc::Config cfg = std::move(*got);
        const int stored = ProtoIndex(cfg.Protocol);
        // Nothing stored yet: the choice stays in the form and goes with the first connect.
        if (cfg.Secret.empty()) {
            post([this, stored] { storedProto_ = stored; });
            return;
        }
        cfg.Protocol = ipc::kProtocols[index].value;
        auto token = ipcclient::ReadToken();
        std::optional<std::string> refused;
        if (!token) {
            refused = "需要管理员权限才能更改隧道协议";
        } else if (auto r = ipcclient::SetConfig(cfg, *token); !r) {
            refused = r.error().message;
        }
        if (refused) {
            post([this, stored, why = *refused] {
                storedProto_ = stored;
                refuseProtocol(why);
            });
            return;
        }
        post([this, index, proto = cfg.Protocol] {
            storedProto_ = index;
            if (lastState_ == ipc::kStateConnected || lastState_ == ipc::kStateConnecting) {
                view_.notify("Brivel", "隧道协议已切换为 " + ToUpperAscii(proto) + ",断开重连后生效");
            }
        });
    });
}

void Controller::runElevatedOp(const std::string& op, const std::optional<ipc::Config>& cfg) {
    auto exe = sys_.executablePath();
    if (!exe) return;
    const std::string args = "--op " + op;
    Result<void> started;
    if (cfg) {
        // The configuration holds the secret: the copy fetches it from the window, and its command
        // line, which process-creation auditing records, says only where.
        if (auto handoff = sys_.runElevatedHandoff(*exe, args, ipc::Encode(*cfg)); !handoff) {
            started = Fail(handoff.error());
        } else if (std::shared_ptr<ElevatedHandoff> given = std::move(*handoff)) {
            tasks_.spawn([this, given](std::stop_token stop) {
                if (auto r = given->deliver(kHandoffWait, stop); !r)
                    sys_.diag("配置未交给提权副本: " + r.error().message);
            });
        }
    } else if (auto r = sys_.runElevated(*exe, args); !r) {
        started = Fail(r.error());
    }
    if (!started) {
        view_.tell("连接/断开组网需要管理员权限, 但提权被取消或失败。\n\n" + started.error().message, Notice::Warning,
                   "需要管理员权限");
        return;
    }
    if (op == "connect") {
        DisplayUpdate u = connectingDisplay();
        u.connectText.reset();
        view_.apply(u, {});
    }
}

}  // namespace brivel::ui
