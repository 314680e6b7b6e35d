// Stand-ins around the client's controller for its tests: the GUI thread's queue, a view that
// records what it is told, a virtual clock and scripted elevated programs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/controller.h"

namespace brivel::ui {

// The GUI thread's posted-call queue; the test's own thread plays the GUI thread.
class GuiQueue {
public:
    bool post(std::function<void()> fn) {
        {
            std::lock_guard lock(mu_);
            calls_.push_back(std::move(fn));
        }
        cv_.notify_all();
        return true;
    }
    // Runs posted calls until done() holds; false when it did not within the safety limit.
    bool runUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mu_);
                if (!cv_.wait_until(lock, limit, [this] { return !calls_.empty(); })) return false;
                fn = std::move(calls_.front());
                calls_.pop_front();
            }
            fn();
            ++ran_;
        }
        return true;
    }
    // Posted calls run so far.
    size_t ran() const { return ran_; }
    size_t pending() {
        std::lock_guard lock(mu_);
        return calls_.size();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> calls_;
    size_t ran_ = 0;
};

// Everything the controller told the window, as readable lines.
struct RecordingView : ControllerView {
    std::vector<std::string> said;
    std::vector<DisplayUpdate> updates;
    std::vector<std::shared_ptr<const ipc::PeerList>> tables;
    bool answer = true;
    std::optional<ipc::Config> shownConfig;

    void apply(const DisplayUpdate& u, const std::shared_ptr<const ipc::PeerList>& peers) override {
        updates.push_back(u);
        if (u.tableSig) tables.push_back(peers);
        if (u.hero) said.push_back("hero " + u.hero->text);
        if (u.footLeft) said.push_back("foot " + *u.footLeft);
    }
    void showConfig(const ipc::Config& cfg) override {
        shownConfig = cfg;
        said.push_back("config " + cfg.Network);
    }
    void showProtocol(int index) override { said.push_back("protocol " + std::to_string(index)); }
    void showManaged(const ManagedLook& look) override {
        said.push_back("managed " + look.footer + (look.hideDisconnect ? " always on" : ""));
    }
    void notify(const std::string&, const std::string& text) override { said.push_back("notify " + text); }
    void setInputEnabled(bool on) override { said.push_back(on ? "input on" : "input off"); }
    bool ask(const std::string&, bool noByDefault) override {
        said.push_back(noByDefault ? "ask, 否 by default" : "ask");
        return answer;
    }
    void tell(const std::string& text, Notice, const std::string&) override { said.push_back("tell " + text); }
    bool saidAny(const std::string& prefix) const {
        for (const auto& s : said)
            if (s.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// Waits shorter than a second pass at once on a virtual clock; longer ones (the poll interval)
// last until the task is stopped, so a started poll makes one request and then waits for the end.
class VirtualTime : public TimeSource {
public:
    TimePoint now() override { return TimePoint(std::chrono::milliseconds(ms_.load())); }
    void advance(std::chrono::milliseconds d) { ms_ += d.count(); }
    bool sleepFor(std::chrono::milliseconds d, std::stop_token stop) override {
        if (d < std::chrono::seconds(1)) {
            ms_ += d.count();
            return true;
        }
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        cv.wait(lock, stop, [] { return false; });
        return false;
    }

private:
    std::atomic<int64_t> ms_{0};
};

// The elevated program: ends with code after the given number of looks (never when nullopt); a
// look that finds it running takes the whole time on the virtual clock.
class ScriptedProgram : public ElevatedProgram {
public:
    ScriptedProgram(VirtualTime& time, std::optional<unsigned long> code, int looks)
        : time_(time), code_(code), looks_(looks) {}
    std::optional<unsigned long> waitExit(std::chrono::milliseconds limit) override {
        if (!code_ || looks_-- > 0) {
            time_.advance(limit);
            return std::nullopt;
        }
        return code_;
    }

private:
    VirtualTime& time_;
    std::optional<unsigned long> code_;
    int looks_;
};

// The elevated program of the install test: runs until the test lets it end with code 0.
class GatedProgram : public ElevatedProgram {
public:
    explicit GatedProgram(std::shared_ptr<std::atomic<bool>> open) : open_(std::move(open)) {}
    std::optional<unsigned long> waitExit(std::chrono::milliseconds limit) override {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!*open_ && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return *open_ ? std::optional<unsigned long>(0) : std::nullopt;
    }

private:
    std::shared_ptr<std::atomic<bool>> open_;
};

// The elevated copy's input as the controller hands it over: how deliver was called. deliver ends
// at once with the outcome, or, for a copy that never asks, only when stop is asked for.
struct HandoffLog {
    std::mutex mu;
    int delivered = 0;
    std::chrono::milliseconds limit{0};
    std::thread::id thread;
    bool stopped = false;
};

class RecordingHandoff : public ElevatedHandoff {
public:
    RecordingHandoff(std::shared_ptr<HandoffLog> log, Result<void> outcome, bool untilStopped,
                     std::optional<unsigned long> exitCode = 0)
        : log_(std::move(log)), outcome_(std::move(outcome)), untilStopped_(untilStopped), exitCode_(exitCode) {}
    // The copy's end, once its input was taken (or at once for one that never asks).
    std::optional<unsigned long> waitExit(std::chrono::milliseconds limit) override {
        if (!exitCode_) std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(5)));
        return exitCode_;
    }
    Result<void> deliver(std::chrono::milliseconds limit, std::stop_token stop) override {
        {
            std::lock_guard lock(log_->mu);
            ++log_->delivered;
            log_->limit = limit;
            log_->thread = std::this_thread::get_id();
        }
        if (!untilStopped_) return outcome_;
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        cv.wait(lock, stop, [] { return false; });
        std::lock_guard logLock(log_->mu);
        log_->stopped = true;
        return Fail("stopped");
    }

private:
    std::shared_ptr<HandoffLog> log_;
    Result<void> outcome_;
    bool untilStopped_;
    std::optional<unsigned long> exitCode_;
};

}  // namespace brivel::ui
