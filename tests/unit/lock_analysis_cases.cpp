// Code that Clang's lock analysis must accept (case 0) and faults it must refuse (every other
// case), compiled one case at a time by tests/support/lock_analysis.sh.
#include <condition_variable>

#include "common/mutex.h"

namespace {

class Counter {
public:
    void add() EXCLUDES(mu_) {
        brivel::MutexLock lock(mu_);
        addLocked();
        cv_.notify_all();
    }
    int waitForAny() EXCLUDES(mu_) {
        brivel::MutexLock lock(mu_);
        cv_.wait(lock, [this]() REQUIRES(mu_) { return n_ > 0; });
        return n_;
    }
    int readShared() EXCLUDES(rw_) {
        brivel::ReaderLock lock(rw_);
        return table_;
    }
    void writeShared(int v) EXCLUDES(rw_) {
        brivel::WriterLock lock(rw_);
        table_ = v;
    }
    void unlockStretch() EXCLUDES(mu_) {
        brivel::MutexLock lock(mu_);
        ++n_;
        lock.unlock();
        lock.lock();
        ++n_;
    }

#if LOCK_CASE == 1  // a read without the lock
    int fault() {
        return n_;
    }
#elif LOCK_CASE == 2  // a write without the lock
    void fault() {
        n_ = 1;
    }
#elif LOCK_CASE == 3  // a …Locked function called without the lock
    void fault() {
        addLocked();
    }
#elif LOCK_CASE == 4  // a wait whose predicate is not marked as holding the lock
    void fault() {
        brivel::MutexLock lock(mu_);
        cv_.wait(lock, [this] { return n_ > 0; });
    }
#elif LOCK_CASE == 5  // a write in the stretch where the lock was let go
    void fault() {
        brivel::MutexLock lock(mu_);
        lock.unlock();
        n_ = 2;
        lock.lock();
    }
#elif LOCK_CASE == 6  // a write under a reader's lock
    void fault() {
        brivel::ReaderLock lock(rw_);
        table_ = 3;
    }
#elif LOCK_CASE == 7  // a function that says it takes the lock, called with it held
    void fault() {
        brivel::MutexLock lock(mu_);
        add();
    }
#endif

private:
    void addLocked() REQUIRES(mu_) {
        ++n_;
    }

    brivel::Mutex mu_;
    int n_ GUARDED_BY(mu_) = 0;
    std::condition_variable_any cv_;
    brivel::SharedMutex rw_;
    int table_ GUARDED_BY(rw_) = 0;
};

}  // namespace

int lockAnalysisCase() {
    Counter c;
    c.add();
    c.writeShared(c.readShared() + c.waitForAny());
    c.unlockStretch();
#if LOCK_CASE != 0
    c.fault();
#endif
    return 0;
}
