// CoreManager: one child at a time; a generation counter makes stale exit watchers and restarts
// do nothing after a kill or a newer start.
#include "svc/core_manager.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "common/line_splitter.h"
#include "platform/fs.h"
#include "svc/config.h"
#include "svc/core_args.h"
#include "svc/paths.h"

namespace brivel::svc {
namespace {

// Runs the core as one supervised child process and brings it back after it exits. Start checks
// the settings, kills the former child and has spawnLocked launch a new one with a watcher task;
// the watcher copies the output, waits for the exit and queues delayedRestart, which calls
// spawnLocked again. mu_ guards the shared fields, and the methods ending in Locked expect it to
// be held. Each task carries the generation it was made under and gives up once gen_ has moved on.
constexpr size_t kPumpInitial = 64 * 1024;
constexpr size_t kPumpMax = 1024 * 1024;
// After the core has exited, its output is drained for at most this long before the readers are
// cancelled (a grandchild holding the pipe open must not keep the watcher forever).
constexpr auto kDrainLimit = std::chrono::seconds(2);

}  // namespace

CoreLocation DefaultCoreLocation() {
    return CoreLocation{CoreExePath, InstallDir};
}

std::string DurationText(std::chrono::seconds d) {
    const auto s = d.count();
    if (s < 60) return std::to_string(s) + "s";
    return std::to_string(s / 60) + "m" + std::to_string(s % 60) + "s";
}

std::chrono::seconds CoreManager::BackoffDelay(int64_t n) {
    // The cap is reached at n = 6; n = 7 would give 35 and still waits 30.
    return std::chrono::seconds(std::min<int64_t>(5 * n, 30));
}

CoreManager::CoreManager(Logger& log, platform::ProcessLauncher& launcher, TimeSource& time, CoreLocation where)
    : log_(log), launcher_(launcher), time_(time), where_(std::move(where)) {}

void CoreManager::Shutdown() {
    {
        MutexLock lock(mu_);
        stopped_ = true;
        killLocked();
    }
    tasks_.stopAndJoin();
}

Result<void> CoreManager::Start(const ipc::Config& cfg, uint64_t* op) {
    MutexLock lock(mu_);
    ++op_;
    if (op) *op = op_;
    return startLocked(cfg);
}

Result<void> CoreManager::startLocked(const ipc::Config& cfg) {
    if (auto v = Validate(cfg); !v) {
        lastErr_ = v.error().message;
        log_.Writef("配置不合法, 不启动内核: {}", v.error().message);
        return v;
    }
    killLocked();
    cfg_ = cfg;
    stopped_ = false;
    wanted_ = true;
    restarts_ = 0;
    spawnLocked("启动");
    return {};
}

void CoreManager::spawnLocked(const std::string& reason) {
    const std::string exe = where_.exePath();
    if (auto st = platform::Stat(exe); !st) {
        lastErr_ = "找不到 brivel-core.exe";
        log_.Writef("启动失败: {} (安装目录 {})", st.error().message, where_.installDir());
        running_ = false;
        pid_ = 0;
        return;
    }
    const std::vector<std::string> args = BuildArgs(cfg_);
    const uint64_t gen = ++gen_;
    platform::LaunchSpec plan;
    plan.exe = exe;
    plan.args = args;
    plan.cwd = where_.installDir();
    plan.out = platform::Stdio::Pipe;
    plan.err = platform::Stdio::Pipe;
    auto child = launcher_.launch(plan);
    if (!child) {
        if (child.error().pipeStage) {
            log_.Writef("管道失败: {}", child.error().error.message);
        } else {
            lastErr_ = child.error().error.message;
            log_.Writef("启动内核失败: {}", child.error().error.message);
        }
        running_ = false;
        pid_ = 0;
        return;
    }
    cmd_ = std::shared_ptr<platform::Child>(std::move(*child));
    pid_ = cmd_->pid();
    running_ = true;
    startedAt_ = time_.now();
    silentSince_.reset();
    resumeWatch_.reset();
    lastErr_.clear();
    log_.Writef("{} 内核: {}", reason, maskSecretArgs(args));
    tasks_.spawn([this, c = cmd_, gen](std::stop_token) { watchExit(c, gen); });
}

void pump(platform::ReadStream& stream, const std::string& tag, Logger& log) {
    LineSplitter lines(kPumpMax, kPumpInitial);
    auto emit = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string msg;
        msg.reserve(line.size() + tag.size() + 3);
        msg += '[';
        msg += tag;
        msg += "] ";
        msg += line;
        log.Write(msg);
    };
    for (;;) {
        auto [buf, room] = lines.space();
        if (!buf) {
            // No line end within 1 MiB: log what fits, skip the rest of this line.
            emit(lines.cutLongLine());
            continue;
        }
        auto got = stream.read(buf, room);
        // A read error ends the copying just as the end of the stream does; text left without a
        // line end is still logged below.
        if (!got || *got == 0) break;
        lines.commit(*got, emit);
    }
    if (const std::string_view last = lines.rest(); !last.empty()) emit(last);
}

void CoreManager::watchExit(std::shared_ptr<platform::Child> child, uint64_t gen) {
    // The two output readers belong to this watcher: it waits for them after the exit, so every
    // line the core printed is in the log before its exit line.
    std::mutex doneMu;
    std::condition_variable doneCv;
    int pumping = 0;
    std::vector<std::thread> pumps;
    auto startPump = [&](platform::ReadStream* s, const char* tag) {
        if (!s) return;
        {
            std::lock_guard<std::mutex> lock(doneMu);
            ++pumping;
        }
        pumps.emplace_back([&, s, tag] {
            pump(*s, tag, log_);
            std::lock_guard<std::mutex> lock(doneMu);
            --pumping;
            doneCv.notify_all();
        });
    };
    startPump(child->stdoutStream(), "out");
    startPump(child->stderrStream(), "err");

    auto code = child->wait();
    {
        std::unique_lock<std::mutex> lock(doneMu);
        if (!doneCv.wait_for(lock, kDrainLimit, [&] { return pumping == 0; })) {
            if (auto* s = child->stdoutStream()) s->cancel();
            if (auto* s = child->stderrStream()) s->cancel();
        }
    }
    for (auto& t : pumps) t.join();

    std::optional<std::string> exitErr;
    if (!code) {
        exitErr = code.error().message;
    } else if (*code != 0) {
        exitErr = platform::ExitStatusText(*code);
    }

    MutexLock lock(mu_);
    if (gen_ != gen) return;
    running_ = false;
    pid_ = 0;
    cmd_.reset();
    if (stopped_) return;
    if (time_.now() - startedAt_ > std::chrono::seconds(60)) restarts_ = 0;
    const int64_t n = ++restarts_;
    const auto delay = BackoffDelay(n);
    if (exitErr) lastErr_ = *exitErr;
    log_.Writef("内核退出({}), {} 后第 {} 次重启", exitErr ? *exitErr : "<nil>", DurationText(delay), n);
    tasks_.spawn([this, gen, delay, n](std::stop_token st) { delayedRestart(st, gen, delay, n); });
}

void CoreManager::delayedRestart(std::stop_token stop, uint64_t gen, std::chrono::seconds delay, int64_t n) {
    if (!time_.sleepFor(delay, stop)) return;
    MutexLock lock(mu_);
    if (stopped_ || gen_ != gen) return;
    spawnLocked("守护重启(第 " + std::to_string(n) + " 次)");
}

void CoreManager::Answered(const PollReport& report) {
    MutexLock lock(mu_);
    // About a core that is gone, or while nothing is to run: nothing to act on. (Start and Stop
    // hold the lock for their whole run, so no restart comes between their steps.)
    if (!running_ || stopped_ || report.pid != pid_) return;
    if (report.answer != CoreAnswer::None) {
        silentSince_.reset();
        if (report.answer == CoreAnswer::LocalRow) resumeWatch_.reset();
        return;
    }
    // Silence counts from the start of the first unanswered poll, not from before this core began.
    if (!silentSince_) silentSince_ = std::max(report.began, startedAt_);
    const auto silent = std::chrono::duration_cast<std::chrono::seconds>(time_.now() - *silentSince_);
    if (silent < kUnansweredLimit) return;
    restartSilentLocked(fmt::format("内核无响应 {} 秒, 重启内核", silent.count()));
}

void CoreManager::Resumed() {
    MutexLock lock(mu_);
    silentSince_.reset();
    if (!running_ || stopped_) return;
    const uint64_t gen = gen_;
    resumeWatch_ = gen;
    tasks_.spawn([this, gen](std::stop_token st) { checkAfterResume(st, gen); });
}

bool CoreManager::watchingResume() {
    MutexLock lock(mu_);
    return resumeWatch_.has_value();
}

void CoreManager::checkAfterResume(std::stop_token stop, uint64_t gen) {
    if (!time_.sleepFor(kResumeLimit, stop)) return;
    MutexLock lock(mu_);
    // A later resume watches on its own; a new child, a stop or the row itself ended this watch.
    if (resumeWatch_ != gen || gen_ != gen || !running_ || stopped_) return;
    resumeWatch_.reset();
    restartSilentLocked(fmt::format("系统恢复后 {} 秒内核未报告本机节点, 重启内核", kResumeLimit.count()));
}

void CoreManager::restartSilentLocked(const std::string& why) {
    log_.Write(why);
    killLocked();  // its exit watcher finds the generation gone and does nothing
    running_ = false;
    pid_ = 0;
    silentSince_.reset();
    resumeWatch_.reset();
    if (time_.now() - startedAt_ > std::chrono::seconds(60)) restarts_ = 0;
    const int64_t n = ++restarts_;
    const auto delay = BackoffDelay(n);
    const uint64_t gen = gen_;
    tasks_.spawn([this, gen, delay, n](std::stop_token st) { delayedRestart(st, gen, delay, n); });
}

void CoreManager::killLocked() {
    ++gen_;
    if (cmd_) {
        IgnoreError(cmd_->terminate(1), "exited already, or the wait below ends it");
        launcher_.waitExit(cmd_->pid(), std::chrono::seconds(10));
    }
    cmd_.reset();
}

void CoreManager::Stop(uint64_t* op) {
    MutexLock lock(mu_);
    ++op_;
    if (op) *op = op_;
    stopped_ = true;
    wanted_ = false;
    killLocked();
    running_ = false;
    pid_ = 0;
    log_.Write("用户断开, 内核已停止");
}

std::optional<ipc::Config> CoreManager::WantedConfig() {
    MutexLock lock(mu_);
    if (!wanted_) return std::nullopt;
    return cfg_;
}

CoreSnapshot CoreManager::Snapshot() {
    MutexLock lock(mu_);
    return CoreSnapshot{running_, pid_, restarts_, lastErr_, op_};
}

}  // namespace brivel::svc
