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

std::string connectTextFor(const std::string& state) {
    if (state == ipc::kStateConnected) return "已连接";
    if (state == ipc::kStateConnecting) return "连接中…";
    return "连 接";
}

// Waits for a program's end in slices, so that a closing window does not wait out the bound.
std::optional<unsigned long> waitForExit(ElevatedProgram& program, std::chrono::seconds limit,
                                         const std::stop_token& stop) {
    const auto slice = std::chrono::milliseconds(500);
    for (auto waited = std::chrono::milliseconds(0); waited < limit && !stop.stop_requested(); waited += slice) {
        if (auto code = program.waitExit(slice)) return code;
    }
    return std::nullopt;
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
        for (;;) {
            pollOnce();
            std::stop_source nudge;
            {
                std::lock_guard lock(pollMu_);
                pollNudge_ = nudge;
                if (std::exchange(pollAgain_, false)) nudge.request_stop();
            }
            sys_.time->sleepForAny(kPollInterval, {stop, nudge.get_token()});
            if (stop.stop_requested()) return;
            std::lock_guard lock(pollMu_);
            pollAgain_ = false;  // the poll about to start serves a pollNow that ended the wait
        }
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
        // Refused only once the window is gone, and then nobody is left to show the result to.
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

void Controller::pollNow() {
    std::lock_guard lock(pollMu_);
    pollAgain_ = true;
    pollNudge_.request_stop();
}

void Controller::resumed() {
    notice_.onResume();
    pollNow();
}

void Controller::unlocked() {
    pollNow();
}

void Controller::pollOnce() {
    ipc::Status st;
    std::optional<Error> err;
    if (auto r = ipcclient::Status()) {
        st = std::move(*r);
    } else {
        err = r.error();
    }
    // A service that does not answer may not be there at all: the window then says so instead.
    const bool installed = !err || !ipcclient::IsNotRunning(*err) || !sys_.serviceInstalled || sys_.serviceInstalled();
    post([this, st = std::move(st), err = std::move(err), installed] {
        // During the install wait the window shows the install texts; polls wait for its end.
        if (installing_) {
            held_.push_back(HeldPoll{st, err, installed});
            return;
        }
        showStatus(st, err, installed);
    });
}

void Controller::showStatus(const ipc::Status& status, const std::optional<Error>& error, bool serviceInstalled) {
    if (closed_) return;
    const bool unreachable = error && ipcclient::IsNotRunning(*error);
    if (unreachable) {
        if (unreachableSince_.empty()) unreachableSince_ = sys_.clock();
        // Whatever it held may have changed while it was away: asked again when it is back.
        if (configLoad_ == ConfigLoad::Done) configLoad_ = ConfigLoad::Needed;
    } else if (!error) {
        unreachableSince_.clear();
    }
    DisplayContext context{lastSig_, sys_.clock(), serviceInstalled, unreachableSince_};
    DisplayUpdate u = ComputeDisplay(error ? nullptr : &status, error ? &*error : nullptr, context);
    // The tray icon changes with the displayed state only, not on every poll.
    if (u.tray && u.tray == shownTray_) u.tray.reset();
    if (u.tray) shownTray_ = u.tray;
    if (u.lastState) lastState_ = *u.lastState;
    if (u.tableSig) lastSig_ = *u.tableSig;
    if (u.busy) wanted_ = *u.busy;
    decorate(u);
    view_.apply(u, status.Net.Peers);
    // The reason a balloon gives is what the window now shows.
    const std::string shown = u.hero ? u.hero->text : u.refresh ? u.refresh->text : std::string();
    if (auto balloon = notice_.onPoll(error ? std::string() : status.State, shown)) {
        if (!sys_.lostNoticeWanted || sys_.lostNoticeWanted()) view_.notify(balloon->title, balloon->text);
    }
    // The organisation's policy changed: what it sets, and the settings it made, are asked again.
    // A load on its way may have been answered before the change: the stamp is taken after it.
    if (!error && status.PolicyStamp != policyStamp_ && configLoad_ != ConfigLoad::Loading) {
        policyStamp_ = status.PolicyStamp;
        if (configLoad_ == ConfigLoad::Done) configLoad_ = ConfigLoad::Needed;
    }
    // Settings that could not be had at start (the service came later, or was stalled) come now.
    if (!error && configLoad_ == ConfigLoad::Needed) loadConfig();
}

void Controller::decorate(DisplayUpdate& u) const {
    const bool apply = wanted_ && formDiffers_;
    u.canApply = apply;
    if (pending_) {
        // What a poll says of the buttons waits for the request under way.
        u.connectText = pendingConnectText_;
        u.disconnectText = pendingDisconnectText_;
        return;
    }
    if (u.connectText && apply) u.connectText = "应用并重连";
}

void Controller::loadConfig() {
    if (configLoad_ == ConfigLoad::Loading) return;
    configLoad_ = ConfigLoad::Loading;
    queue([this] {
        auto got = ipcclient::GetConfigView();
        if (!got) {
            post([this] {
                if (configLoad_ == ConfigLoad::Loading) configLoad_ = ConfigLoad::Needed;
            });
            return;
        }
        post([this, cfg = std::move(got->Settings), look = ComputeManagedLook(got->Managed)] {
            configLoad_ = ConfigLoad::Done;
            view_.showManaged(look);
            if (const int i = ProtoIndex(cfg.Protocol); i >= 0) storedProto_ = i;
            // The stored settings are the ones a running core was started with, unless the window
            // started it itself (connect keeps what it sent).
            runningCfg_ = cfg;
            view_.showConfig(cfg);
        });
    });
}

void Controller::formEdited(const ipc::Config& form) {
    const bool differs = runningCfg_ && !SameSettings(form, *runningCfg_);
    if (differs == formDiffers_) return;
    formDiffers_ = differs;
    DisplayUpdate u;
    u.connectText = connectTextFor(lastState_);
    decorate(u);
    view_.apply(u, {});
}

void Controller::beginRequest(const char* connectText, const char* disconnectText) {
    pending_ = true;
    pendingConnectText_ = connectText;
    pendingDisconnectText_ = disconnectText;
    DisplayUpdate u;
    u.requestPending = true;
    decorate(u);
    view_.apply(u, {});
}

void Controller::endRequest() {
    if (!pending_) return;
    pending_ = false;
    DisplayUpdate u;
    u.requestPending = false;
    u.connectText = connectTextFor(lastState_);
    u.disconnectText = "断 开";
    decorate(u);
    view_.apply(u, {});
}

void Controller::connect(const ipc::Config& form) {
    if (form.Controller.empty() || form.Network.empty()) {
        view_.tell("请先填写主控地址和网络名称。", Notice::Warning, "Brivel Client");
        return;
    }
    if (pending_) return;  // one request at a time: the buttons say so
    beginRequest("连接中…", "断 开");
    view_.apply(DisplayUpdate{.hero = TextColor{"连接中…", colDotBusy}}, {});
    // The secret goes as the form holds it: the mask getConfig gave, unchanged, means "keep the stored
    // one", and the service alone decides that; any other text, "*" included, is the secret.
    queue([this, form] {
        if (!sys_.serviceInstalled()) {
            post([this] {
                endRequest();
                promptInstall(true);
            });
            return;
        }
        auto token = ipcclient::ReadToken();
        if (!token) {
            post([this, form] { runElevatedOp("connect", form); });
            return;
        }
        if (auto r = ipcclient::Connect(form, *token); !r) {
            post([this, e = r.error()] {
                endRequest();
                // A request that timed out may still take effect: the next poll says what did.
                if (ipcclient::IsTimeout(e)) {
                    view_.apply(DisplayUpdate{.footLeft = "等待服务响应超时, 以下次刷新为准"}, {});
                    return;
                }
                view_.tell("连接失败: " + UserErrorText(e), Notice::Error, "Brivel Client");
            });
            return;
        }
        post([this, form] {
            endRequest();
            runningCfg_ = form;
            formDiffers_ = false;
            DisplayUpdate u = connectingDisplay();
            decorate(u);
            view_.apply(u, {});
        });
    });
}

void Controller::disconnect() {
    if (pending_) return;
    notice_.onDisconnectRequested();
    beginRequest(connectTextFor(lastState_).c_str(), "断开中…");
    queue([this] {
        auto token = ipcclient::ReadToken();
        if (!token) {
            post([this] { runElevatedOp("disconnect", std::nullopt); });
            return;
        }
        if (auto r = ipcclient::Disconnect(*token); !r) {
            post([this, e = r.error()] {
                endRequest();
                if (ipcclient::IsTimeout(e)) {
                    view_.apply(DisplayUpdate{.footLeft = "等待服务响应超时, 以下次刷新为准"}, {});
                    return;
                }
                view_.tell("断开失败: " + UserErrorText(e), Notice::Error, "Brivel Client");
            });
            return;
        }
        post([this] { endRequest(); });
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
    if (!exe) {
        endRequest();
        return;
    }
    const std::string args = "--op " + op;
    Result<void> started;
    std::shared_ptr<ElevatedProgram> program;
    std::shared_ptr<ElevatedHandoff> handoff;
    if (cfg) {
        // The configuration holds the secret: the copy fetches it from the window, and its command
        // line, which process-creation auditing records, says only where.
        if (auto h = sys_.runElevatedHandoff(*exe, args, ipc::Encode(*cfg)); !h) {
            started = Fail(h.error());
        } else {
            handoff = std::move(*h);
            program = handoff;
        }
    } else if (auto r = sys_.runElevated(*exe, args); !r) {
        started = Fail(r.error());
    } else {
        program = std::move(*r);
    }
    if (!started) {
        endRequest();
        view_.tell("连接/断开组网需要管理员权限, 但提权被取消或失败。\n\n" + started.error().message, Notice::Warning,
                   "需要管理员权限");
        return;
    }
    if (op == "connect") {
        DisplayUpdate u = connectingDisplay();
        u.connectText.reset();
        view_.apply(u, {});
        if (cfg) {
            runningCfg_ = *cfg;
            formDiffers_ = false;
        }
    }
    if (!program) {
        // The shell did not say which process it started: the polls tell how it went.
        endRequest();
        return;
    }
    // The copy's exit code says how its request went; the window waits for it off its thread.
    tasks_.spawn([this, op, program, handoff](std::stop_token stop) {
        if (handoff) {
            if (auto r = handoff->deliver(kHandoffWait, stop); !r)
                sys_.diag("配置未交给提权副本: " + r.error().message);
        }
        const std::optional<unsigned long> code = waitForExit(*program, kElevatedExitWait, stop);
        post([this, op, code] {
            endRequest();
            if (!code || *code == 0) return;
            sys_.diag("提权副本 --op " + op + " 退出码 " + std::to_string(*code));
            view_.tell((op == "connect" ? "连接失败: " : "断开失败: ") + ElevatedOpFailure(*code), Notice::Error,
                       "Brivel Client");
        });
    });
}

}  // namespace brivel::ui
