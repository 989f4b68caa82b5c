// The registry of per-thread render contexts: numbering, one holder per thread, emptying, and a failed
// allocation. No context is started here; holders stay unstarted, so no window or OpenGL work happens.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "effect/effect_state.h"
#include "effect/render_contexts.h"

using TarnvellGL::TarnvellGL_EffectRenderData;
using Holder = std::shared_ptr<TarnvellGL_EffectRenderData>;

namespace {

// Runs the work on a fresh thread, which has never asked for a number, and waits for it.
void OnNewThread(const std::function<void()>& work) {
    std::thread thread(work);
    thread.join();
}

// The number a holder is registered under, or -1. The thread's own number is observed through the
// registry's keys rather than read from the thread-local itself.
int32_t KeyOf(const Holder& holder) {
    std::lock_guard<std::recursive_mutex> lock(gRenderContextMutex);
    for (const auto& entry : gRenderContexts) {
        if (entry.second == holder) {
            return entry.first;
        }
    }
    return -1;
}

size_t RegistrySize() {
    std::lock_guard<std::recursive_mutex> lock(gRenderContextMutex);
    return gRenderContexts.size();
}

Holder RegisteredUnder(int32_t number) {
    std::lock_guard<std::recursive_mutex> lock(gRenderContextMutex);
    auto entry = gRenderContexts.find(number);
    return entry == gRenderContexts.end() ? nullptr : entry->second;
}

// Each test starts from an empty registry; numbers already handed out in this process stay handed out.
class RenderContextRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { EmptyRenderContextRegistry(); }
    void TearDown() override { EmptyRenderContextRegistry(); }
};

TEST_F(RenderContextRegistryTest, FirstCallNumbersTheThreadAndRegistersAnUnstartedHolder) {
    OnNewThread([] {
        const int32_t expectedNumber = gRenderThreadCounter.load();
        EXPECT_EQ(RegistrySize(), 0u);

        const Holder holder = GetRenderContextForThread();
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(KeyOf(holder), expectedNumber);
        EXPECT_EQ(gRenderThreadCounter.load(), expectedNumber + 1);
        EXPECT_FALSE(holder->started);
        EXPECT_EQ(holder->glContext, nullptr);
        EXPECT_EQ(holder->window, nullptr);
        EXPECT_EQ(RegistrySize(), 1u);
        EXPECT_EQ(RegisteredUnder(expectedNumber), holder);

        // Later calls on the same thread: the same holder, no new number, no new entry.
        EXPECT_EQ(GetRenderContextForThread(), holder);
        EXPECT_EQ(GetRenderContextForThread(), holder);
        EXPECT_EQ(gRenderThreadCounter.load(), expectedNumber + 1);
        EXPECT_EQ(RegistrySize(), 1u);
    });
}

TEST_F(RenderContextRegistryTest, ThreadsAreNumberedInTheOrderTheyTakeTheLock) {
    const int32_t first = gRenderThreadCounter.load();
    // One thread after another, so the order in which they take the lock is known.
    constexpr int kThreads = 3;
    std::vector<int32_t> numbers(kThreads, -1);
    std::vector<Holder> holders(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        OnNewThread([&, i] { holders[i] = GetRenderContextForThread(); });
        numbers[i] = KeyOf(holders[i]);
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(numbers[i], first + i);
        EXPECT_EQ(RegisteredUnder(first + i), holders[i]);
    }
    EXPECT_EQ(std::set<Holder>(holders.begin(), holders.end()).size(), 3u) << "each thread its own holder";
    // The threads have ended; their entries stay until the registry is emptied.
    EXPECT_EQ(RegistrySize(), 3u);
}

TEST_F(RenderContextRegistryTest, ManyThreadsAtOnceGetDistinctNumbersAndHolders) {
    constexpr int kThreads = 8;
    const int32_t first = gRenderThreadCounter.load();
    std::vector<int32_t> numbers(kThreads, -1);
    std::vector<Holder> holders(kThreads);
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                holders[i] = GetRenderContextForThread();
                EXPECT_EQ(GetRenderContextForThread(), holders[i]);
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }
    for (int i = 0; i < kThreads; ++i) {
        numbers[i] = KeyOf(holders[i]);
    }
    const std::set<int32_t> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), size_t{kThreads});
    EXPECT_EQ(*distinct.begin(), first);
    EXPECT_EQ(*distinct.rbegin(), first + kThreads - 1);
    EXPECT_EQ(RegistrySize(), size_t{kThreads});
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(RegisteredUnder(numbers[i]), holders[i]);
    }
}

TEST_F(RenderContextRegistryTest, AfterEmptyingAThreadKeepsItsNumberAndTheCounterGoesOn) {
    // A long-lived thread, like a host render thread, that asks again after the registry was emptied.
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0;
    int32_t number = -1;
    std::weak_ptr<TarnvellGL_EffectRenderData> firstHolder;
    Holder secondHolder;

    std::thread renderThread([&] {
        {
            Holder holder = GetRenderContextForThread();
            number = KeyOf(holder);
            firstHolder = holder;
        }
        std::unique_lock<std::mutex> lock(mutex);
        step = 1;
        changed.notify_all();
        changed.wait(lock, [&] { return step == 2; });
        secondHolder = GetRenderContextForThread();
        step = 3;
        changed.notify_all();
    });

    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return step == 1; });
    }
    const int32_t counterBefore = gRenderThreadCounter.load();
    EmptyRenderContextRegistry();
    EXPECT_EQ(RegistrySize(), 0u);
    EXPECT_TRUE(firstHolder.expired()) << "the registry was the holder's only owner";
    EXPECT_EQ(gRenderThreadCounter.load(), counterBefore) << "emptying does not reset the counter";
    {
        std::lock_guard<std::mutex> lock(mutex);
        step = 2;
    }
    changed.notify_all();
    renderThread.join();

    ASSERT_NE(secondHolder, nullptr);
    EXPECT_FALSE(secondHolder->started);
    EXPECT_EQ(RegisteredUnder(number), secondHolder);
    EXPECT_EQ(RegistrySize(), 1u);
    EXPECT_EQ(gRenderThreadCounter.load(), counterBefore) << "a thread with a number takes no new one";

    // A thread that never asked before takes the next number of the counter.
    OnNewThread([&] { EXPECT_EQ(KeyOf(GetRenderContextForThread()), counterBefore); });
    EXPECT_EQ(RegistrySize(), 2u);
}

TEST_F(RenderContextRegistryTest, EmptyingLetsGoButARenderInProgressKeepsItsHolder) {
    Holder held;
    OnNewThread([&] { held = GetRenderContextForThread(); });
    EmptyRenderContextRegistry();
    EXPECT_EQ(RegistrySize(), 0u);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held.use_count(), 1) << "only the render's own reference is left";
}

Holder FailAllocation() {
    throw std::bad_alloc();
}

TEST_F(RenderContextRegistryTest, AFailedAllocationLeavesTheNumberSetAndTheNextCallRegisters) {
    OnNewThread([] {
        const int32_t expectedNumber = gRenderThreadCounter.load();
        EXPECT_THROW(GetRenderContextForThread(&FailAllocation), std::bad_alloc);
        EXPECT_EQ(RegistrySize(), 0u);
        EXPECT_EQ(gRenderThreadCounter.load(), expectedNumber + 1) << "the number was handed out";

        // The lock was given back as the exception left: another thread can take it.
        std::thread other([] {
            const bool locked = gRenderContextMutex.try_lock();
            EXPECT_TRUE(locked);
            if (locked) {
                gRenderContextMutex.unlock();
            }
        });
        other.join();

        const Holder holder = GetRenderContextForThread();
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(gRenderThreadCounter.load(), expectedNumber + 1) << "the number, once set, stays set";
        EXPECT_EQ(RegisteredUnder(expectedNumber), holder);
    });
}

} // namespace
