// Peer poller: strict decoding of the tool's table, failure counting, one poll at a time.
#include "svc/poller.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "common/json.h"
#include "common/strings.h"
#include "svc/paths.h"

namespace brivel::svc {

bool isDirectCost(std::string_view cost) {
    const std::string c = ToLowerAscii(TrimSpace(cost));
    return c == "p2p" || Contains(c, "direct");
}

namespace {

constexpr const char* kCliTimeoutText = "brivel-cli 超时(内核无响应)";
// The identity of the error for output beyond kCliOutputLimit.
const char kTooLargeTag = 0;

// Decimal floating-point syntax: sign, digits with an optional fraction, optional exponent.
bool isDecimalNumber(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

}  // namespace

int64_t atoiSafe(std::string_view text) {
    std::string_view s = TrimSpace(text);
    if (EndsWith(s, "ms")) s.remove_suffix(2);
    s = TrimSpace(s);
    if (s.empty() || s == "-") return 0;
    if (const size_t cut = s.find_first_of(" \t", 1); cut != std::string_view::npos) s = s.substr(0, cut);
    if (!isDecimalNumber(s)) return 0;
    const std::string copy(s);
    const double v = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(v) || std::isnan(v)) return 0;
    const double t = std::trunc(v);
    if (t >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (t <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(t);
}

Poller::Poller(CoreSupervisor& core, Logger& log, platform::ProcessLauncher& launcher, TimeSource& time,
               std::function<std::string()> cliPath)
    : core_(core),
      log_(log),
      launcher_(launcher),
      time_(time),
      cliPath_(cliPath ? std::move(cliPath) : std::function<std::string()>(CliExePath)),
      peers_(std::make_shared<const ipc::PeerList>()) {}

Poller::~Poller() {
    stop_.request_stop();
    tasks_.stopAndJoin();
}

void Poller::Start() {
    if (started_) return;
    started_ = true;
    tasks_.spawn([this, stop = stop_.get_token()](std::stop_token own) {
        // The polls run on this thread, one after another, on a 3-second grid: a tick that falls
        // due while a poll runs is skipped (Snapshot tells a poll stuck past its time-outs). No
        // thread per poll: under Wine each one that ends leaves about a megabyte of stack behind.
        // Either the poller's stop signal or the owner's shutdown ends the ticking; PollNow ends a
        // wait early and starts the grid again from then.
        auto grid = time_.now();
        for (;;) {
            pollOnce(own);
            std::stop_source nudge;
            {
                MutexLock lock(nudgeMu_);
                nudge_ = nudge;
                if (std::exchange(nudged_, false)) nudge.request_stop();
            }
            const auto now = time_.now();
            while (grid <= now) grid += kPollPeriod;
            time_.sleepForAny(std::chrono::duration_cast<std::chrono::milliseconds>(grid - now),
                              {stop, own, nudge.get_token()});
            if (stop.stop_requested() || own.stop_requested()) return;
            if (nudge.stop_requested()) grid = time_.now();
            {
                // This poll serves a PollNow that woke the wait; one during the poll gets its own.
                MutexLock lock(nudgeMu_);
                nudged_ = false;
            }
        }
    });
}

void Poller::PollNow() {
    // A poll under way is followed by another as soon as it ends (the ticker finds the nudge
    // before its next wait): it may have asked before the change that this poll is for.
    MutexLock lock(nudgeMu_);
    nudged_ = true;
    nudge_.request_stop();
}

void Poller::Stop() {
    stop_.request_stop();
    // A poll under way gives up its waits on the stop request too, so this returns promptly;
    // Snapshot and the rest keep answering with the last data.
    tasks_.stopAndJoin();
}

void Poller::pollOnce(std::stop_token stop) {
    {
        WriterLock lock(mu_);
        pollStarted_ = time_.now();
    }
    busy_ = true;
    try {
        tick(stop);
    } catch (const std::exception& e) {
        // The data stay as they were and status says why they are not fresh; the next tick tries
        // again.
        recordFault(e.what());
    } catch (...) {
        recordFault("unknown error");
    }
    busy_ = false;
}

void Poller::recordFault(std::string_view what) {
    WriterLock lock(mu_);
    lastErr_ = "查询节点表失败: " + std::string(what);
}

void Poller::tick(std::stop_token stop) {
    const auto began = time_.now();
    const CoreSnapshot core = core_.Snapshot();
    // What this poll got, for the supervisor (which restarts a core that stops answering); told
    // outside this poller's lock.
    auto tell = [&](CoreAnswer answer) { core_.Answered(PollReport{core.pid, answer, began}); };
    if (!core.running) {
        WriterLock lock(mu_);
        peers_ = std::make_shared<const ipc::PeerList>();
        vip_.clear();
        tunnel_.clear();
        coreVer_.clear();
        lastErr_.clear();
        return;
    }
    auto out = runCLI(stop);
    if (!out && out.error().kind == &kTooLargeTag) {
        {
            WriterLock lock(mu_);
            lastErr_ = out.error().message;
        }
        tell(CoreAnswer::NoLocalRow);  // something answered, more than can be taken
        return;
    }
    if (!out) {
        // A poll that Stop cut short says nothing about the core: the data stay as they were.
        if (stop.stop_requested()) return;
        {
            WriterLock lock(mu_);
            ++failures_;
            if (failures_ >= 3) {
                peers_ = std::make_shared<const ipc::PeerList>();
                vip_.clear();
                tunnel_.clear();
                coreVer_.clear();
            }
            lastErr_ = out.error().message;
        }
        tell(CoreAnswer::None);
        return;
    }
    auto table = DecodePeerTable(*out);
    if (!table) {
        {
            WriterLock lock(mu_);
            lastErr_ = "解析节点表失败: " + table.error().message;
        }
        tell(CoreAnswer::NoLocalRow);  // something answered, if not in the form asked for
        return;
    }
    const bool localRow = !table->vip.empty();
    auto peers = std::make_shared<const ipc::PeerList>(std::move(table->peers));
    {
        WriterLock lock(mu_);
        failures_ = 0;
        lastOK_ = time_.now();
        peers_ = std::move(peers);
        vip_ = std::move(table->vip);
        tunnel_ = std::move(table->tunnel);
        coreVer_ = std::move(table->coreVer);
        lastErr_.clear();
    }
    tell(localRow ? CoreAnswer::LocalRow : CoreAnswer::NoLocalRow);
}

Result<std::string> Poller::runCLI(std::stop_token stop) {
    platform::LaunchSpec plan;
    plan.exe = cliPath_();
    plan.args = {"-o", "json", "peer"};
    plan.out = platform::Stdio::Pipe;
    plan.err = platform::Stdio::Null;
    // What the tool starts stays in its group, so it can be ended with it (see below).
    plan.newProcessGroup = true;
    plan.ownJob = true;
    auto launched = launcher_.launch(plan);
    if (!launched) return Fail(launched.error().error);
    std::unique_ptr<platform::Child> child = std::move(*launched);
    // A tool started is a tool ended: whatever way this returns, it does not run on unwatched.
    struct KillOnReturn {
        platform::Child& child;
        ~KillOnReturn() { IgnoreError(child.terminate(1), "best effort on the way out: nobody is left to tell"); }
    } guard{*child};

    // The output is read as it comes (a tool blocked on a full pipe would never exit) and the exit
    // watched on this poll's own thread, in one wait.
    std::string output;
    bool overflow = false;  // more came than kCliOutputLimit
    const platform::OutputSink sink = [&](int, std::string_view piece) {
        if (piece.size() > kCliOutputLimit - output.size()) overflow = true;
        if (output.size() < kCliOutputLimit) output.append(piece.substr(0, kCliOutputLimit - output.size()));
    };
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d); };
    auto follow = [&](platform::FollowUntil until, std::chrono::milliseconds limit) {
        return child->follow(sink, until, limit, time_, stop);
    };
    platform::ChildProgress seen = follow(platform::FollowUntil::Exit, ms(kCliTimeout));
    if (!seen.exit) {
        IgnoreError(child->terminate(1), "the tool and whatever it started; one that will not die is abandoned below");
        (void)follow(platform::FollowUntil::Exit, ms(kCliKillGrace));  // dead or not, its output is given up next
        // Stop reading, whether or not it died.
        child->abandonOutput();
        return Fail(kCliTimeoutText);
    }
    // It has exited: what it printed is in the pipe, or read already. A pipe still open after
    // kCliDrain is held by something the tool left running; whatever it left goes now, in any case.
    if (!seen.outputEnded) seen = follow(platform::FollowUntil::OutputEnd, ms(kCliDrain));
    IgnoreError(child->terminate(1), "what the tool left running; the tool itself has exited");
    if (!seen.outputEnded) child->abandonOutput();
    if (overflow) std::string().swap(output);  // not read: nothing to keep
    const Result<uint32_t>& exit = *seen.exit;
    if (!exit) return Fail(exit.error());
    if (*exit != 0) return Fail(platform::ExitStatusText(*exit));
    if (overflow) {
        Error e(kCliTooLargeText);
        e.kind = &kTooLargeTag;
        return Fail(std::move(e));
    }
    if (output.empty()) return Fail("brivel-cli 无输出");
    return output;
}

PeerSnapshot Poller::Snapshot() {
    ReaderLock lock(mu_);
    // A poll still running past all its own time-outs is stuck somewhere beyond them: the tool is
    // not answering, whatever the last table says.
    if (busy_ && pollStarted_ && time_.now() - *pollStarted_ > kPollOverrun)
        return PeerSnapshot{peers_, vip_, tunnel_, kCliTimeoutText};
    return PeerSnapshot{peers_, vip_, tunnel_, lastErr_};
}

std::string Poller::CoreVersion() {
    ReaderLock lock(mu_);
    return coreVer_;
}

int64_t Poller::DataAge() {
    ReaderLock lock(mu_);
    if (!lastOK_) return -1;
    return std::chrono::duration_cast<std::chrono::seconds>(time_.now() - *lastOK_).count();
}

}  // namespace brivel::svc
