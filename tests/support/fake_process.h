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

// What launch() hands out: forwards to the shared FakeChild the test also holds.
class FakeChildHandle final : public platform::Child {
public:
    explicit FakeChildHandle(std::shared_ptr<FakeChild> c) : c_(std::move(c)) { ++open; }
    ~FakeChildHandle() override { --open; }
    // Handles handed out and not yet closed (stands in for the process handles a leak would keep).
    static inline std::atomic<int> open{0};
    uint32_t pid() const override { return c_->pid; }
    platform::ReadStream* stdoutStream() override {
        return c_->plan.out == platform::Stdio::Pipe ? &c_->out : nullptr;
    }
    platform::ReadStream* stderrStream() override {
        return c_->plan.err == platform::Stdio::Pipe ? &c_->err : nullptr;
    }
    Result<uint32_t> wait() override { return c_->waitExit(); }
    Result<void> terminate(uint32_t code) override {
        c_->terminated = true;
        c_->exit(code);
        return {};
    }

private:
    std::shared_ptr<FakeChild> c_;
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
