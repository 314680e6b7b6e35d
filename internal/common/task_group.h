// Background tasks owned by one object: started with a stop token, reaped when finished, and
// stopped and joined together when the owner goes away (so no task outlives what it uses).
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

#include "common/mutex.h"

namespace brivel {

class TaskGroup {
public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() { stopAndJoin(); }

    // Starts fn on a thread of its own; does nothing once stopAndJoin has begun.
    // An exception thrown by fn ends only that task.
    void spawn(std::function<void(std::stop_token)> fn) EXCLUDES(mu_);

    // Asks every task to stop and waits for all of them, including tasks they start meanwhile.
    // Must not be called from one of the group's own tasks.
    void stopAndJoin() EXCLUDES(mu_);

    // Tasks still running (finished ones are reaped first).
    size_t running() EXCLUDES(mu_);

private:
    struct Task {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapLocked() REQUIRES(mu_);

    Mutex mu_;
    std::list<Task> tasks_ GUARDED_BY(mu_);
    bool stopping_ GUARDED_BY(mu_) = false;
};

}  // namespace brivel
