// A thread start for the simulated host and the renderer that fails on chosen starts, the way the system
// refuses a thread when it has none or no memory left to give, and counts what it started.
#pragma once

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "testhost/thread_start.h"

namespace tarnvell_test {

enum class StartFault {
    kNoThreadLeft, // std::system_error with EAGAIN, as std::thread throws when the system has no thread left
    kNoMemory,     // std::bad_alloc
};

// Starts are numbered from 1 in the order they are asked for; starts first .. first + count - 1 fail
// (count 0: every start from `first` on). Copies share the counts, and may be used from several threads.
class FailingThreadStart {
  public:
    FailingThreadStart(int first, int count, StartFault fault)
        : counts_(std::make_shared<Counts>()), first_(first), count_(count), fault_(fault) {}

    testhost::ThreadStart Function() const {
        return
            [counts = counts_, first = first_, count = count_, fault = fault_](std::function<void()> body) {
                const int number = ++counts->asked;
                if (number >= first && (count == 0 || number < first + count)) {
                    ++counts->failed;
                    if (fault == StartFault::kNoMemory) {
                        throw std::bad_alloc();
                    }
                    throw std::system_error(EAGAIN, std::generic_category());
                }
                std::thread thread([counts, body = std::move(body)] {
                    body();
                    ++counts->finished;
                });
                ++counts->started;
                return thread;
            };
    }

    int Asked() const { return counts_->asked; }
    int Failed() const { return counts_->failed; }
    int Started() const { return counts_->started; }
    // Threads whose work has returned; once all are joined, every started one.
    int Finished() const { return counts_->finished; }

  private:
    struct Counts {
        std::atomic<int> asked{0};
        std::atomic<int> failed{0};
        std::atomic<int> started{0};
        std::atomic<int> finished{0};
    };
    std::shared_ptr<Counts> counts_;
    int first_;
    int count_;
    StartFault fault_;
};

} // namespace tarnvell_test
