// TaskGroup: threads with stop tokens, reaped as they finish.
#include "common/task_group.h"

namespace brivel {

// Runs functions on their own threads and drops their records once their done flag is set. spawn
// and running call reapLocked while holding mu_; stopAndJoin closes the group to new tasks,
// requests the stop, then joins.
void TaskGroup::reapLocked() {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        // A thread cannot join itself.
        if (it->done->load() && it->thread.get_id() != std::this_thread::get_id()) {
            it->thread.join();
            it = tasks_.erase(it);
        } else {
            ++it;
        }
    }
}

void TaskGroup::spawn(std::function<void(std::stop_token)> fn) {
    MutexLock lock(mu_);
    if (stopping_) return;
    reapLocked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back(Task{std::jthread([fn = std::move(fn), done](std::stop_token st) {
                              try {
                                  fn(st);
                              } catch (...) {
                                  // A task's failure stays inside the task.
                              }
                              done->store(true);
                          }),
                          done});
}

void TaskGroup::stopAndJoin() {
    std::list<Task> taken;
    {
        MutexLock lock(mu_);
        stopping_ = true;
        for (auto& t : tasks_) t.thread.request_stop();
        taken.swap(tasks_);
    }
    for (auto& t : taken) {
        if (t.thread.joinable()) t.thread.join();
    }
}

size_t TaskGroup::running() {
    MutexLock lock(mu_);
    reapLocked();
    return tasks_.size();
}

}  // namespace brivel
