// The annotated mutex and locks: a lock let go for a stretch, a wait on it, readers side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "common/mutex.h"

namespace brivel {
namespace {

TEST(Mutex, LockLetGoIsFreeForOthersAndEndsUnheld) {
    Mutex mu;
    bool tookIt = false;
    {
        MutexLock lock(mu);
        lock.unlock();
        std::thread other([&] {
            MutexLock theirs(mu);
            tookIt = true;
        });
        other.join();  // would wait for good if unlock() kept the mutex
        lock.lock();
        lock.unlock();
        // Leaving the scope now must not unlock a second time (TSan and the library catch that).
    }
    EXPECT_TRUE(tookIt);
    MutexLock again(mu);  // free after the scope
}

TEST(Mutex, ConditionWaitOnTheLock) {
    Mutex mu;
    std::condition_variable_any cv;
    int value = 0;
    std::thread setter([&] {
        {
            MutexLock lock(mu);
            value = 7;
        }
        cv.notify_all();
    });
    {
        MutexLock lock(mu);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return value == 7; }));
    }
    setter.join();
}

TEST(SharedMutex, ReadersHoldItTogether) {
    SharedMutex mu;
    ReaderLock mine(mu);
    std::promise<void> read;
    std::thread other([&] {
        ReaderLock theirs(mu);
        read.set_value();
    });
    // A second reader gets in while the first holds it; the time-out only keeps a broken lock
    // from hanging the run.
    EXPECT_EQ(read.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    other.join();
}

TEST(SharedMutex, WriterAfterReaders) {
    SharedMutex mu;
    int value = 0;
    {
        ReaderLock a(mu);
        ReaderLock b(mu);
    }
    std::thread writer([&] {
        WriterLock lock(mu);
        value = 1;
    });
    writer.join();
    ReaderLock read(mu);
    EXPECT_EQ(value, 1);
}

}  // namespace
}  // namespace brivel
