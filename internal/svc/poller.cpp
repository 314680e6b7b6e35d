// Peer poller: strict decoding of the tool's table, failure counting, one poll at a time.
#include "svc/poller.h"

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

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
        // Either the poller's stop signal or the owner's shutdown ends the ticking; PollNow ends a
        // wait early.
        safeTick();
        for (;;) {
            std::stop_source nudge;
            {
                MutexLock lock(nudgeMu_);
                nudge_ = nudge;
                if (std::exchange(nudged_, false)) nudge.request_stop();
            }
            time_.sleepForAny(std::chrono::duration_cast<std::chrono::milliseconds>(kPollPeriod),
                              {stop, own, nudge.get_token()});
            if (stop.stop_requested() || own.stop_requested()) return;
            {
                // This tick serves a PollNow that woke the wait; one during the tick gets its own.
                MutexLock lock(nudgeMu_);
                nudged_ = false;
            }
            safeTick();
        }
    });
}

void Poller::PollNow() {
    // A poll under way is followed by another as soon as it ends: it may have asked before the
    // change that this poll is for.
    if (busy_.load() != 0) again_ = true;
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

void Poller::safeTick() {
    if (busy_.exchange(1) == 1) {
        // The previous poll is still running: this tick is lost.
        WriterLock lock(mu_);
        if (pollStarted_ && time_.now() - *pollStarted_ > kPollOverrun) lastErr_ = kCliTimeoutText;
        return;
    }
    {
        WriterLock lock(mu_);
        pollStarted_ = time_.now();
    }
    try {
        tasks_.spawn([this](std::stop_token st) {
            struct Release {
                Poller& p;
                ~Release() {
                    p.busy_.exchange(0);
                    if (p.again_.exchange(false)) p.PollNow();
                }
            } release{*this};
            try {
                tick(st);
            } catch (const std::exception& e) {
                // The data stay as they were and status says why they are not fresh; the next
                // tick tries again.
                recordFault(e.what());
            } catch (...) {
                recordFault("unknown error");
            }
        });
    } catch (const std::exception& e) {
        // No thread for the poll (the system is short of them): without this the flag would stay
        // set and every later tick would be skipped, polling stopped for good behind a status
        // that shows no error.
        busy_.exchange(0);
        recordFault(e.what());
    }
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
    std::shared_ptr<platform::Child> child(std::move(*launched));

    // One task reads the output as it comes (a tool blocked on a full pipe would never exit),
    // another waits for the exit; each says when it is done, which wakes the waits below.
    struct Shared {
        std::mutex mu;
        bool exited = false;
        bool drained = false;
        bool overflow = false;  // more came than kCliOutputLimit
        std::string output;
        Result<uint32_t> exit = uint32_t{0};
        std::stop_source exitedSignal, drainedSignal;
    };
    auto shared = std::make_shared<Shared>();
    // A tool started is a tool ended: if its tasks cannot be had, it does not run on unwatched.
    struct KillUnlessWatched {
        platform::Child& child;
        bool watched = false;
        ~KillUnlessWatched() {
            if (!watched) IgnoreError(child.terminate(1), "best effort on the way out: nobody is left to tell");
        }
    } guard{*child};
    // Joined once finished; a task stuck on a process that cannot be killed is let go (it holds
    // only shared state).
    struct Join {
        std::thread t;
        Shared& s;
        bool Shared::*done;
        ~Join() {
            if (!t.joinable()) return;
            bool finished;
            {
                std::lock_guard<std::mutex> lock(s.mu);
                finished = s.*done;
            }
            if (finished) {
                t.join();
            } else {
                t.detach();
            }
        }
    };
    Join reader{std::thread([child, shared] {
                    std::string buf;
                    bool overflow = false;
                    if (platform::ReadStream* s = child->stdoutStream()) {
                        char chunk[65536];
                        for (;;) {
                            auto n = s->read(chunk, sizeof chunk);
                            if (!n || *n == 0) break;
                            if (*n > kCliOutputLimit - buf.size()) overflow = true;
                            if (buf.size() < kCliOutputLimit)
                                buf.append(chunk, std::min(*n, kCliOutputLimit - buf.size()));
                        }
                    }
                    if (overflow) std::string().swap(buf);  // not read: nothing to keep
                    {
                        std::lock_guard<std::mutex> lock(shared->mu);
                        shared->overflow = overflow;
                        shared->output = std::move(buf);
                        shared->drained = true;
                    }
                    shared->drainedSignal.request_stop();
                }),
                *shared, &Shared::drained};
    Join waiter{std::thread([child, shared] {
                    auto code = child->wait();
                    {
                        std::lock_guard<std::mutex> lock(shared->mu);
                        shared->exit = std::move(code);
                        shared->exited = true;
                    }
                    shared->exitedSignal.request_stop();
                }),
                *shared, &Shared::exited};
    guard.watched = true;

    // Waits up to limit for the flag, or for the poller's stop; the time source does the waiting.
    auto waitFor = [&](std::chrono::milliseconds limit, bool Shared::*flag, std::stop_source& signal) {
        time_.sleepForAny(limit, {signal.get_token(), stop});
        std::lock_guard<std::mutex> lock(shared->mu);
        return (*shared).*flag;
    };
    auto exited = [&](auto limit) { return waitFor(limit, &Shared::exited, shared->exitedSignal); };
    auto drained = [&](auto limit) { return waitFor(limit, &Shared::drained, shared->drainedSignal); };

    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d); };
    if (!exited(ms(kCliTimeout))) {
        IgnoreError(child->terminate(1), "the tool and whatever it started; one that will not die is drained below");
        (void)exited(ms(kCliKillGrace));  // dead or not, the reader is stopped next
        // Stop reading, whether or not it died: the reader must end.
        if (platform::ReadStream* s = child->stdoutStream()) s->cancel();
        return Fail(kCliTimeoutText);
    }
    // It has exited: what it printed is in the pipe, or read already. A pipe still open after
    // kCliDrain is held by something the tool left running; whatever it left goes now, in any case.
    const bool whole = drained(ms(kCliDrain));
    IgnoreError(child->terminate(1), "what the tool left running; the tool itself has exited");
    if (!whole) {
        if (platform::ReadStream* s = child->stdoutStream()) s->cancel();
        (void)drained(ms(kCliKillGrace));  // cancelled: the reader ends either way
    }
    std::lock_guard<std::mutex> lock(shared->mu);
    if (!shared->exit) return Fail(shared->exit.error());
    if (*shared->exit != 0) return Fail(platform::ExitStatusText(*shared->exit));
    if (shared->overflow) {
        Error e(kCliTooLargeText);
        e.kind = &kTooLargeTag;
        return Fail(std::move(e));
    }
    if (shared->output.empty()) return Fail("brivel-cli 无输出");
    return std::move(shared->output);
}

PeerSnapshot Poller::Snapshot() {
    ReaderLock lock(mu_);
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
