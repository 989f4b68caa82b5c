// The Windows module's own one-time initialisation and mutexes (effect/one_time_init_win32.cpp,
// effect/mutexes_win32.cpp), linked into this binary as into the module, in place of the runtime's: they
// keep the rules the C++ and pthread code in the module relies on, and threads that meet on them add no
// kernel handle to the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "process_handles_win32.h"

namespace {

constexpr int kThreads = 8;

// Runs body(index) on kThreads threads that start together, and waits for all.
template <typename Body> void RunTogether(Body body) {
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&, index] {
            waiting.fetch_sub(1);
            while (waiting.load() != 0) {
                SwitchToThread();
            }
            body(index);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

std::mutex gSharedMutex;
std::recursive_mutex gSharedRecursiveMutex;

TEST(ModuleRuntimeTest, ThreadsMeetingOnStaticMutexesAddNoHandle) {
    // The binary's first thread start gives its main thread a winpthreads record for good (an event and
    // a thread handle): that is the test's runtime, not the mutexes.
    RunTogether([](int) {});
    const size_t before = test_support::OpenHandles().size();
    long counter = 0;
    RunTogether([&](int) {
        for (int round = 0; round < 20000; ++round) {
            std::lock_guard<std::mutex> lock(gSharedMutex);
            std::lock_guard<std::recursive_mutex> outer(gSharedRecursiveMutex);
            std::lock_guard<std::recursive_mutex> inner(gSharedRecursiveMutex);
            ++counter;
        }
    });
    EXPECT_EQ(counter, 20000L * kThreads);
    // The threads are gone; whatever they left is the mutexes'.
    EXPECT_EQ(test_support::OpenHandles().size(), before);
}

// Each kind of mutex, as winpthreads' initialisers and init give it, answers as POSIX has it.
TEST(ModuleRuntimeTest, EachKindOfMutexAnswersAsPosixHasIt) {
    pthread_mutex_t errorChecking = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER;
    ASSERT_EQ(pthread_mutex_lock(&errorChecking), 0);
    EXPECT_EQ(pthread_mutex_lock(&errorChecking), EDEADLK);
    EXPECT_EQ(pthread_mutex_trylock(&errorChecking), EBUSY);
    int fromOtherThread = -1;
    std::thread([&] { fromOtherThread = pthread_mutex_unlock(&errorChecking); }).join();
    EXPECT_EQ(fromOtherThread, EPERM);
    EXPECT_EQ(pthread_mutex_unlock(&errorChecking), 0);
    EXPECT_EQ(pthread_mutex_destroy(&errorChecking), 0);

    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t recursive;
    ASSERT_EQ(pthread_mutex_init(&recursive, &attributes), 0);
    pthread_mutexattr_destroy(&attributes);
    ASSERT_EQ(pthread_mutex_lock(&recursive), 0);
    EXPECT_EQ(pthread_mutex_trylock(&recursive), 0);
    int tryFromOtherThread = -1;
    std::thread([&] { tryFromOtherThread = pthread_mutex_trylock(&recursive); }).join();
    EXPECT_EQ(tryFromOtherThread, EBUSY);
    EXPECT_EQ(pthread_mutex_unlock(&recursive), 0);
    std::thread([&] { tryFromOtherThread = pthread_mutex_trylock(&recursive); }).join();
    EXPECT_EQ(tryFromOtherThread, EBUSY) << "still held once";
    EXPECT_EQ(pthread_mutex_unlock(&recursive), 0);
    std::thread([&] {
        tryFromOtherThread = pthread_mutex_trylock(&recursive);
        pthread_mutex_unlock(&recursive);
    }).join();
    EXPECT_EQ(tryFromOtherThread, 0) << "free";
    EXPECT_EQ(pthread_mutex_destroy(&recursive), 0);

    pthread_mutex_t normal = PTHREAD_MUTEX_INITIALIZER;
    ASSERT_EQ(pthread_mutex_lock(&normal), 0);
    timespec past{};
    int timed = -1;
    std::thread([&] { timed = pthread_mutex_timedlock(&normal, &past); }).join();
    EXPECT_EQ(timed, ETIMEDOUT);
    EXPECT_EQ(pthread_mutex_unlock(&normal), 0);
    EXPECT_EQ(pthread_mutex_timedlock(&normal, &past), 0) << "free: taken before the deadline counts";
    EXPECT_EQ(pthread_mutex_unlock(&normal), 0);
    EXPECT_EQ(pthread_mutex_destroy(&normal), 0);
}

TEST(ModuleRuntimeTest, CallOnceRunsAgainAfterAThrowAndThenNeverAgain) {
    std::once_flag flag;
    int runs = 0;
    EXPECT_THROW(std::call_once(flag,
                                [&] {
                                    ++runs;
                                    throw std::runtime_error("first attempt");
                                }),
                 std::runtime_error);
    std::call_once(flag, [&] { ++runs; });
    std::call_once(flag, [&] { ++runs; });
    EXPECT_EQ(runs, 2);

    const size_t before = test_support::OpenHandles().size();
    std::once_flag shared;
    std::atomic<int> sharedRuns{0};
    RunTogether([&](int) { std::call_once(shared, [&] { sharedRuns.fetch_add(1); }); });
    EXPECT_EQ(sharedRuns.load(), 1);
    EXPECT_EQ(test_support::OpenHandles().size(), before);
}

std::atomic<int> gStaticAttempts{0};

struct MadeOnce {
    MadeOnce() {
        if (gStaticAttempts.fetch_add(1) == 0) {
            throw std::runtime_error("first attempt");
        }
        // Long enough that the other threads arrive while it is being made.
        for (int spin = 0; spin < 1000; ++spin) {
            SwitchToThread();
        }
    }
};

const MadeOnce& TheStatic() {
    static const MadeOnce made;
    return made;
}

TEST(ModuleRuntimeTest, AFunctionLocalStaticIsMadeOnceAfterAThrowWhoeverAsks) {
    EXPECT_THROW(TheStatic(), std::runtime_error);
    const size_t before = test_support::OpenHandles().size();
    std::vector<const MadeOnce*> seen(kThreads, nullptr);
    RunTogether([&](int index) { seen[index] = &TheStatic(); });
    EXPECT_EQ(gStaticAttempts.load(), 2);
    for (const MadeOnce* address : seen) {
        EXPECT_EQ(address, seen.front());
    }
    EXPECT_EQ(test_support::OpenHandles().size(), before);
}

} // namespace
