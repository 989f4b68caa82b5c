// Threads that live through a whole test and run one task each on request, as a host's render threads
// do across loads of the module. On Windows they wait on an SRW lock and a condition variable, which
// hold no kernel handle, so that a test counting the process's handles counts none of theirs.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "platform/win32.h"

namespace test_support {

class PersistentThreads {
  public:
    explicit PersistentThreads(int count) {
        for (int index = 0; index < count; ++index) {
            threads_.emplace_back([this, index] { Serve(index); });
        }
    }
    ~PersistentThreads() {
        AcquireSRWLockExclusive(&lock_);
        stopping_ = true;
        ReleaseSRWLockExclusive(&lock_);
        WakeAllConditionVariable(&changed_);
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    PersistentThreads(const PersistentThreads&) = delete;
    PersistentThreads& operator=(const PersistentThreads&) = delete;

    // Runs task(index) on every thread and returns when all have finished.
    void RunOnEach(const std::function<void(int)>& task) {
        AcquireSRWLockExclusive(&lock_);
        task_ = task;
        pending_ = static_cast<int>(threads_.size());
        ++round_;
        WakeAllConditionVariable(&changed_);
        while (pending_ != 0) {
            SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
        }
        ReleaseSRWLockExclusive(&lock_);
    }

  private:
    void Serve(int index) {
        int seenRound = 0;
        AcquireSRWLockExclusive(&lock_);
        for (;;) {
            while (!stopping_ && round_ == seenRound) {
                SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
            }
            if (stopping_) {
                break;
            }
            seenRound = round_;
            const std::function<void(int)> task = task_;
            ReleaseSRWLockExclusive(&lock_);
            task(index);
            AcquireSRWLockExclusive(&lock_);
            if (--pending_ == 0) {
                WakeAllConditionVariable(&changed_);
            }
        }
        ReleaseSRWLockExclusive(&lock_);
    }

    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
    std::function<void(int)> task_;
    int round_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace test_support
