// The policy watch's thread and what a changed policy does to the running core.
#include "svc/policy_watch.h"

#include "common/strings.h"
#include "ipc/records.h"

namespace brivel::svc {

PolicyWatcher::PolicyWatcher(std::unique_ptr<platform::KeyWatch> watch, ReadFn read, ApplyFn apply, NoteFn note,
                             std::chrono::milliseconds settle)
    : watch_(std::move(watch)),
      read_(std::move(read)),
      apply_(std::move(apply)),
      note_(std::move(note)),
      settle_(settle) {}

PolicyWatcher::~PolicyWatcher() {
    Stop();
}

void PolicyWatcher::Start() {
    if (thread_.joinable() || !watch_) return;
    // Armed before the thread runs: a change made right after the caller's first read is seen.
    (void)arm();  // a failure is noted by arm, and the thread rereads on its timer
    thread_ = std::thread([this] {
        try {
            run();
        } catch (const std::exception& e) {
            // No exception leaves the thread; the policy read last stays in force.
            if (note_) note_(std::string("组织策略监视结束: ") + e.what());
        }
    });
}

void PolicyWatcher::Stop() {
    if (watch_) watch_->stop();
    if (thread_.joinable()) thread_.join();
}

bool PolicyWatcher::arm() {
    auto armed = watch_->arm();
    if (armed) {
        armFailedNoted_ = false;
        return true;
    }
    if (!armFailedNoted_ && note_) note_("监视组织策略失败, 改为定时重读: " + armed.error().message);
    armFailedNoted_ = true;
    return false;
}

void PolicyWatcher::run() {
    using Outcome = platform::KeyWatch::Outcome;
    bool armed = !armFailedNoted_;
    apply_(read_(), false);
    for (;;) {
        Outcome got = watch_->wait(armed ? std::chrono::hours(24) : std::chrono::milliseconds(kRetry));
        if (got == Outcome::Stopped) return;
        // Armed again before each read, so a change during the read wakes the next wait; and
        // read only once the changes stopped coming.
        armed = arm();
        while (armed && got == Outcome::Changed) {
            got = watch_->wait(settle_);
            if (got == Outcome::Stopped) return;
            if (got == Outcome::Changed) armed = arm();
        }
        apply_(read_(), true);
    }
}

void ApplyPolicy(Policy next, const PolicyTargets& to, bool quietIfSame) {
    const std::shared_ptr<const Policy> before = to.policy.Get();
    if (*before == next) {
        if (!quietIfSame) to.svcLog.Write("组织策略已重读, 无变化");
        return;
    }
    to.svcLog.Write("组织策略已更新: " + DescribePolicy(next).substr(std::string_view("组织策略: ").size()));
    for (const std::string& line : next.problems) to.svcLog.Write(line);
    const bool alwaysOn = next.alwaysOn;
    to.policy.Set(std::move(next));
    const std::shared_ptr<const Policy> now = to.policy.Get();
    const LoadedConfig stored = to.store.Load();
    const ipc::Config effective = Effective(stored.config, *now);
    const std::optional<ipc::Config> running = to.core.WantedConfig();
    const char* why = nullptr;
    if (running) {
        if (SameSettings(*running, effective)) return;
        why = "组织策略改变了连接设置, 按新配置重启内核";
    } else if (alwaysOn && !TrimSpace(effective.Secret).empty()) {
        why = "组织策略要求始终连接, 启动内核";
    } else {
        return;
    }
    to.svcLog.Writef("{}(主控={} 网络={} 协议={})", why, effective.Controller, effective.Network,
                     NormalizeProtocol(effective.Protocol));
    // Numbered like a connection's start, so a connect or disconnect arriving meanwhile keeps its word.
    uint64_t op = 0;
    if (auto started = to.core.Start(effective, &op); !started) {
        to.svcLog.Writef("按组织策略启动内核失败: {}", started.error().message);
        to.state.Follow(ipc::kStateError, op);
        return;
    }
    to.state.Follow(ipc::kStateConnecting, op);
}

}  // namespace brivel::svc
