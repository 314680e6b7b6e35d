// A scripted process layer: children that print and exit when the test says so.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace brivel::testing {

class FakeStream final : public platform::ReadStream {
public:
    Result<size_t> read(char* buf, size_t n) override {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return !data_.empty() || closed_; });
        if (data_.empty()) return size_t{0};
        const size_t k = std::min(n, data_.size());
        for (size_t i = 0; i < k; ++i) {
            buf[i] = data_.front();
            data_.pop_front();
        }
        return k;
    }
    void cancel() override { close(); }
    void push(const std::string& s) {
        std::lock_guard<std::mutex> lock(mu_);
        data_.insert(data_.end(), s.begin(), s.end());
        cv_.notify_all();
    }
    void close() {
        std::lock_guard<std::mutex> lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<char> data_;
    bool closed_ = false;
};

class FakeChild {
public:
    FakeChild(uint32_t pid, platform::LaunchSpec plan) : pid(pid), plan(std::move(plan)) {}

    // Ends the process: output streams reach their end, wait() returns the code.
    void exit(uint32_t code) {
        {
            std::lock_guard<std::mutex> lock(mu);
            if (code_) return;
            code_ = code;
            cv.notify_all();
        }
        out.close();
        err.close();
    }
    // Ends the process while something it started keeps its output open: the streams stay open
    // until the reader cancels them.
    void exitKeepingOutput(uint32_t code) {
        std::lock_guard<std::mutex> lock(mu);
        if (code_) return;
        code_ = code;
        cv.notify_all();
    }
    std::optional<uint32_t> exitCode() {
        std::lock_guard<std::mutex> lock(mu);
        return code_;
    }
    uint32_t waitExit() {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return code_.has_value(); });
        return *code_;
    }

    const uint32_t pid;
    const platform::LaunchSpec plan;
    FakeStream out;
    FakeStream err;
    std::atomic<bool> terminated{false};
    std::mutex mu;
    std::condition_variable cv;

private:
    std::optional<uint32_t> code_;
};

// What launch() hands out: forwards to the shared FakeChild the test also holds. Its follow() reads
// the scripted streams on helper threads of its own (the fake's streams only block), and waits on
// the clock it is given, so the tests' clock decides every time-out.
class FakeChildHandle final : public platform::Child {
public:
    explicit FakeChildHandle(std::shared_ptr<FakeChild> c) : c_(std::move(c)) { ++open; }
    ~FakeChildHandle() override {
        --open;
        abandonOutput();
        if (!followers_) return;
        // A waiter for a child that never exits is let go: it holds only shared state.
        std::lock_guard<std::mutex> lock(followers_->mu);
        if (followers_->exit) {
            waiter_.join();
        } else {
            waiter_.detach();
        }
    }
    // Handles handed out and not yet closed (stands in for the process handles a leak would keep).
    static inline std::atomic<int> open{0};
    uint32_t pid() const override { return c_->pid; }
    platform::ReadStream* stdoutStream() override { return c_->plan.out == platform::Stdio::Pipe ? &c_->out : nullptr; }
    platform::ReadStream* stderrStream() override { return c_->plan.err == platform::Stdio::Pipe ? &c_->err : nullptr; }
    Result<uint32_t> wait() override { return c_->waitExit(); }
    Result<void> terminate(uint32_t code) override {
        c_->terminated = true;
        c_->exit(code);
        return {};
    }

    platform::ChildProgress follow(const platform::OutputSink& sink, platform::FollowUntil until,
                                   std::chrono::milliseconds limit, TimeSource& time, std::stop_token stop) override {
        startFollowing(sink);
        auto progress = [&] {
            std::lock_guard<std::mutex> lock(followers_->mu);
            platform::ChildProgress p;
            if (followers_->exit) p.exit = *followers_->exit;
            p.outputEnded = abandoned_ || followers_->reading == 0;
            return p;
        };
        std::stop_source& signal = until == platform::FollowUntil::Exit ? followers_->exited : followers_->ended;
        const auto d =
            limit == platform::kFollowForever ? std::chrono::milliseconds(std::chrono::hours(24 * 365)) : limit;
        time.sleepForAny(d, {signal.get_token(), stop});
        return progress();
    }

    void abandonOutput() override {
        if (abandoned_) return;
        abandoned_ = true;
        if (!followers_) return;
        c_->out.cancel();
        c_->err.cancel();
        for (auto& t : readers_) t.join();
    }

private:
    struct Followers {
        std::mutex mu;
        int reading = 0;
        std::optional<Result<uint32_t>> exit;
        std::stop_source exited, ended;
    };
    void startFollowing(const platform::OutputSink& sink) {
        if (followers_) return;
        followers_ = std::make_shared<Followers>();
        auto f = followers_;
        auto read = [f, sink](platform::ReadStream* s, int stream) {
            char buf[65536];
            for (;;) {
                auto n = s->read(buf, sizeof buf);
                if (!n || *n == 0) break;
                sink(stream, std::string_view(buf, *n));
            }
            bool last;
            {
                std::lock_guard<std::mutex> lock(f->mu);
                last = --f->reading == 0;
            }
            if (last) f->ended.request_stop();
        };
        std::vector<std::pair<platform::ReadStream*, int>> streams;
        if (auto* s = stdoutStream()) streams.emplace_back(s, 1);
        if (auto* s = stderrStream()) streams.emplace_back(s, 2);
        f->reading = static_cast<int>(streams.size());
        if (streams.empty()) f->ended.request_stop();
        for (auto [s, stream] : streams) readers_.emplace_back(read, s, stream);
        waiter_ = std::thread([f, c = c_] {
            const uint32_t code = c->waitExit();
            {
                std::lock_guard<std::mutex> lock(f->mu);
                f->exit = code;
            }
            f->exited.request_stop();
        });
    }

    std::shared_ptr<FakeChild> c_;
    std::shared_ptr<Followers> followers_;
    std::vector<std::thread> readers_;
    std::thread waiter_;
    bool abandoned_ = false;
};

class FakeLauncher final : public platform::ProcessLauncher {
public:
    // Runs on the launching thread right after a child is made (print, exit at once, ...).
    std::function<void(FakeChild&)> onLaunch;
    // Makes the next launches fail.
    std::optional<platform::LaunchError> failWith;

    platform::LaunchResult launch(const platform::LaunchSpec& plan) override {
        std::shared_ptr<FakeChild> child;
        // Taken with the launch counted: a test that waited for this launch may set the next one's
        // hook at once.
        std::function<void(FakeChild&)> hook;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (failWith) return tl::unexpected<platform::LaunchError>(*failWith);
            child = std::make_shared<FakeChild>(nextPid_++, plan);
            children_.push_back(child);
            hook = onLaunch;
        }
        {
            // Waiters hear of the launch also when onLaunch throws (a launch failing by exception).
            struct Notify {
                std::condition_variable& cv;
                ~Notify() { cv.notify_all(); }
            } notify{cv_};
            if (hook) hook(*child);
        }
        return platform::LaunchResult(std::make_unique<FakeChildHandle>(child));
    }

    void waitExit(uint32_t, std::chrono::milliseconds) override {}

    size_t launches() {
        std::lock_guard<std::mutex> lock(mu_);
        return children_.size();
    }
    std::shared_ptr<FakeChild> child(size_t i) {
        std::lock_guard<std::mutex> lock(mu_);
        return i < children_.size() ? children_[i] : nullptr;
    }
    // Waits (real time, safety net) until n children were launched.
    bool waitForLaunches(size_t n, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return children_.size() >= n; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<FakeChild>> children_;
    uint32_t nextPid_ = 1000;
};

}  // namespace brivel::testing
