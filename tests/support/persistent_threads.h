// Threads that live through a whole test and run one task each on request, as a host's render threads
// do across loads of the module.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace test_support {

class PersistentThreads {
  public:
    explicit PersistentThreads(int count) {
        for (int index = 0; index < count; ++index) {
            threads_.emplace_back([this, index] { Serve(index); });
        }
    }
    ~PersistentThreads() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    PersistentThreads(const PersistentThreads&) = delete;
    PersistentThreads& operator=(const PersistentThreads&) = delete;

    // Runs task(index) on every thread and returns when all have finished.
    void RunOnEach(const std::function<void(int)>& task) {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = task;
        pending_ = static_cast<int>(threads_.size());
        ++round_;
        wake_.notify_all();
        done_.wait(lock, [this] { return pending_ == 0; });
    }

  private:
    void Serve(int index) {
        int seenRound = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || round_ != seenRound; });
            if (stopping_) {
                return;
            }
            seenRound = round_;
            const std::function<void(int)> task = task_;
            lock.unlock();
            task(index);
            lock.lock();
            if (--pending_ == 0) {
                done_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<void(int)> task_;
    int round_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace test_support
