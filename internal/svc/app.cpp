// Start-up sequence shared by console and service mode.
#include "svc/app.h"

#include <cstdio>
#include <vector>

#include "common/strings.h"
#include "ipc/contract.h"
#include "platform/console.h"
#include "platform/locations.h"
#include "platform/pipe.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "svc/config.h"
#include "svc/paths.h"
#include "svc/token.h"
#include "version.h"

namespace brivel::svc {

// Builds the service's parts in dependency order, starts them and takes them down again.
// ServiceHost::Start opens the logs and passes them to bootstrap, which returns the finished set;
// that set goes into Kept(), where Stop fetches it, so Stop needs a Start that succeeded.
// RunConsole drives the same pair from a terminal, with an interrupt as the signal to end.
std::string nowISO() {
    const platform::LocalTime lt = platform::NowLocal();
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", lt.tm.tm_year + 1900, lt.tm.tm_mon + 1, lt.tm.tm_mday,
             lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec);
    std::string out = buf;
    if (lt.offsetSeconds == 0) return out + "Z";
    long off = lt.offsetSeconds;
    const char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    // The sign is taken off first, so division and remainder see a positive number: -12600 seconds
    // gives '-', 12600 / 3600 = 3 and 1800 / 60 = 30, hence "-03:30".
    snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
    return out + buf;
}

std::unique_ptr<Logger> NewCoreLog() {
    return std::make_unique<Logger>(CoreLogPath(), kLogMaxSize, kLogKeep, EnsureDirs);
}
std::unique_ptr<Logger> NewSvcLog() {
    return std::make_unique<Logger>(SvcLogPath(), kLogMaxSize, kLogKeep, EnsureDirs);
}

namespace {

void readPolicyAtStart(PolicyState& state, Logger& svcLog) {
    Policy policy = ReadPolicy();
    if (!policy.empty()) svcLog.Write(DescribePolicy(policy));
    for (const std::string& line : policy.problems) svcLog.Write(line);
    state.Set(std::move(policy));
}

// The watch on the policy key, on its own thread: a changed policy restarts the core once.
std::unique_ptr<PolicyWatcher> startPolicyWatch(Services& s, Logger& svcLog) {
    auto watch = platform::WatchMachineKey(PolicyKeyPath());
    if (!watch) {
        svcLog.Writef("监视组织策略失败, 策略改变在服务重启后生效: {}", watch.error().message);
        return nullptr;
    }
    const PolicyTargets targets{*s.policy, *s.config, *s.core, *s.state, svcLog};
    auto watcher = std::make_unique<PolicyWatcher>(
        std::move(*watch), [] { return ReadPolicy(); },
        [targets](Policy p, bool afterChange) { ApplyPolicy(std::move(p), targets, !afterChange); },
        [&svcLog](const std::string& line) { svcLog.Write(line); });
    watcher->Start();
    return watcher;
}

}  // namespace

Result<std::unique_ptr<Services>> bootstrap(Logger& coreLog, Logger& svcLog, const std::string& version,
                                            const HostSeams& seams) {
    auto token = EnsureToken();
    for (const std::string& note : TakeDataFolderNotes()) svcLog.Write(note);
    if (!token) return Fail(token.error());

    auto s = std::make_unique<Services>();
    s->core = std::make_unique<CoreManager>(coreLog, platform::SystemLauncher(), *seams.time);
    s->poller = std::make_unique<Poller>(*s->core, coreLog, platform::SystemLauncher(), *seams.time);
    s->state = std::make_unique<StateHolder>(ipc::kStateDisconnected);
    s->policy = std::make_unique<PolicyState>();
    readPolicyAtStart(*s->policy, svcLog);

    LoadedConfig loaded = LoadConfig();
    if (loaded.error) svcLog.Writef("读配置失败(按空配置处理): {}", loaded.error->message);
    // What the organisation's policy sets wins over the file, field by field.
    const ipc::Config cfg = Effective(loaded.config, *s->policy->Get());
    if (!TrimSpace(cfg.Secret).empty()) {
        if (auto started = s->core->Start(cfg); !started) {
            svcLog.Writef("按已存配置启动内核失败: {}", started.error().message);
            s->state->Set(ipc::kStateError);
        } else {
            svcLog.Writef("按已存配置启动内核(主控={} 网络={} 协议={})", cfg.Controller, cfg.Network,
                          NormalizeProtocol(cfg.Protocol));
            s->state->Set(ipc::kStateConnecting);
        }
    } else {
        svcLog.Write("未配置密钥, 待客户端下发配置");
        s->state->Set(ipc::kStateDisconnected);
    }

    s->poller->Start();
    s->config = NewFileConfigStore();
    s->api = std::make_unique<ServiceApi>(*s->core, *s->poller, coreLog, svcLog, *s->config, *token, version, *s->state,
                                          s->policy.get());
    s->server = std::make_unique<Server>(*s->api, svcLog, platform::PipeName(ipc::kPipeName));
    if (auto run = s->server->Run(); !run) {
        s->poller->Stop();
        s->core->Stop();
        return Fail(run.error());
    }
    // A new network (another Wi-Fi, a cable, a VPN of someone else's) shows in the table at once,
    // not at the next tick.
    Poller* poller = s->poller.get();
    s->network = std::make_unique<NetworkEvents>(
        svcLog, [poller] { poller->PollNow(); }, *seams.time);
    NetworkEvents* network = s->network.get();
    s->networkWatch = seams.watchNetwork([network] { network->Changed(); });
    s->policyWatch = startPolicyWatch(*s, svcLog);
    return s;
}

ProcessLifetime& Kept() {
    static ProcessLifetime kept;
    return kept;
}

Result<void> ServiceHost::Start(const std::string& startLine, const std::function<void()>& step) {
    // None of these stops the start: the service runs without its logs, and each later line tries
    // to open its file again. They are said on standard error (a console run shows them) and in
    // whichever log did open, so nobody has to guess why a log stays empty.
    std::vector<std::string> problems;
    if (auto dirs = EnsureDirs(); !dirs) problems.push_back(fmt::format("创建数据目录失败: {}", dirs.error().message));
    Logger* coreLog = Kept().coreLog = NewCoreLog().release();
    Logger* svcLog = Kept().svcLog = NewSvcLog().release();
    auto coreOpen = coreLog->open();
    if (!coreOpen) problems.push_back(fmt::format("打开日志失败 {}: {}", coreLog->path(), coreOpen.error().message));
    auto svcOpen = svcLog->open();
    if (!svcOpen) problems.push_back(fmt::format("打开日志失败 {}: {}", svcLog->path(), svcOpen.error().message));
    for (const std::string& problem : problems) platform::PrintErr(problem + "\n");
    svcLog->Write(startLine);
    for (const std::string& problem : problems) {
        svcLog->Write(problem);
        if (!svcOpen && coreOpen) coreLog->Write(problem);
    }
    for (const std::string& note : platform::IgnoredOverrideNotes()) svcLog->Write(note);
    if (step) step();
    auto built = bootstrap(*coreLog, *svcLog, version_, seams_);
    if (!built) return Fail(built.error());
    Kept().services = built->release();
    return {};
}

void ServiceHost::Stop(const std::string& stopLine, const std::function<void()>& step) {
    Services* services = Kept().services;
    services->networkWatch.reset();  // no polls asked for while stopping
    if (services->policyWatch) services->policyWatch->Stop();
    services->poller->Stop();
    if (step) step();
    services->core->Stop();
    services->core->Shutdown();
    if (step) step();
    services->state->Set(ipc::kStateDisconnected);
    if (!stopLine.empty()) Kept().svcLog->Write(stopLine);
    Kept().coreLog->Close();
    Kept().svcLog->Close();
}

void ServiceHost::PowerEvent(uint32_t event) {
    Services* services = Kept().services;
    if (!services) return;
    if (event == platform::kPowerResumeAutomatic) {
        svcLog().Write("系统从睡眠恢复, 立即刷新节点表");
        services->core->Resumed();
        services->poller->PollNow();
    } else if (event == platform::kPowerSuspend) {
        svcLog().Write("系统进入睡眠");
    }
}

Result<void> RunConsole() {
    platform::CatchInterrupts();
    ServiceHost host(kVersion);
    auto started = host.Start(fmt::format("前台调试模式启动 v{}", kVersion), [&] {
        platform::PrintOut(std::string(ipc::kServiceName) + " " + kVersion +
                           " 前台模式, 日志: " + host.svcLog().path() + "\n");
    });
    if (!started) return started;
    platform::WaitForInterrupt();
    platform::PrintOut("退出\n");
    host.Stop("");
    return {};
}

}  // namespace brivel::svc
