// Unloading and loading the module again, cycle after cycle, with the host's render threads living on
// where the platform lets them: each thread's first render after every reload and set-up succeeds, and
// what an unload leaves of a thread that lives on (its hidden window and that window's class) stays
// bounded instead of growing with every cycle.
//
// A binary of its own: the module must really go at each unload, so no other test may hold it, and the
// test makes sure it went. On Linux the C library keeps a shared object loaded while any thread has
// thread-exit work pending in it (the module's per-thread window keeper), so a thread that has rendered
// cannot outlive the unload there: each cycle's render threads, and the host thread that sets the module
// up and down, end before its unload.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "platform_controls.h"
#include "testhost/host.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace {

constexpr int kThreads = 4;
constexpr int kCycles = 4;

// Threads that live through every cycle and run one task each on request, as a host's render threads do.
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

// The module's hidden windows and window classes that are still alive, as the platform answers.
struct LeftAlive {
    int windows;
    int classes;
};

#ifdef _WIN32
BOOL CALLBACK CountModuleWindow(HWND window, LPARAM count) {
    char className[257] = {};
    if (GetClassNameA(window, className, sizeof className) > 0 &&
        std::string(className).rfind("Tarnvell", 0) == 0) {
        ++*reinterpret_cast<int*>(count);
    }
    return TRUE;
}

LeftAlive CountLeftAlive(const std::vector<DWORD>& threads) {
    LeftAlive alive{0, 0};
    for (DWORD thread : threads) {
        EnumThreadWindows(thread, &CountModuleWindow, reinterpret_cast<LPARAM>(&alive.windows));
    }
    // Every name a start of these cycles can have taken.
    for (int number = 0; number < 4 * kCycles * (kThreads + 1); ++number) {
        const std::string name = "Tarnvell" + std::to_string(number);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        alive.classes += GetClassInfoExA(GetModuleHandleA(nullptr), name.c_str(), &windowClass) != 0 ? 1 : 0;
    }
    return alive;
}
#else
LeftAlive CountLeftAlive(const std::vector<DWORD>&) {
    const PlatformLiveCounts counts = PlatformTest_LiveCounts();
    return {counts.windows, counts.classes};
}
#endif

DWORD CallingThreadId() {
#ifdef _WIN32
    return GetCurrentThreadId();
#else
    return 0;
#endif
}

#ifdef _WIN32
constexpr bool kThreadsOutliveTheUnload = true;

bool ModuleLoaded() {
    return GetModuleHandleA("Tarnvell.aex") != nullptr;
}
#else
constexpr bool kThreadsOutliveTheUnload = false;

bool ModuleLoaded() {
    void* const loaded = dlopen(TARNVELL_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (loaded != nullptr) {
        dlclose(loaded);
    }
    return loaded != nullptr;
}
#endif

// Runs `work` on the host's thread for commands other than renders: this thread where threads outlive the
// unload, else one that ends right after the work.
void OnHostThread(const std::function<void()>& work) {
    if (kThreadsOutliveTheUnload) {
        work();
    } else {
        std::thread(work).join();
    }
}

TEST(ReloadHostTest, RenderThreadsRenderTheirFirstFrameAfterEachReload) {
    std::unique_ptr<PersistentThreads> renderThreads;
    std::vector<DWORD> threadIds(kThreads);

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        if (renderThreads == nullptr) {
            renderThreads = std::make_unique<PersistentThreads>(kThreads);
            renderThreads->RunOnEach([&](int index) { threadIds[index] = CallingThreadId(); });
        }
        {
            testhost::Host host(TARNVELL_PLUGIN_PATH);
            hostapi::HostError setup = -1, paramsSetup = -1, setdown = -1;
            OnHostThread([&] {
                setup = host.GlobalSetup();
                paramsSetup = host.ParamsSetup();
            });
            ASSERT_EQ(setup, 0);
            ASSERT_EQ(paramsSetup, 0);
            host.SetFloatValue(2, 2.0);
            host.SetCheckboxValue(7, 1);

            std::vector<int> results(kThreads, -1);
            std::vector<int> alphas(kThreads, -1), reds(kThreads, -1), greens(kThreads, -1);
            renderThreads->RunOnEach([&](int index) {
                testhost::GuardedWorld input(16, 12, testhost::PixelDepth::k8);
                testhost::GuardedWorld output(16, 12, testhost::PixelDepth::k8);
                input.Fill(255, 200, 100, 50);
                testhost::RenderCall call{&input, &output};
                results[index] = host.SmartRender(call);
                alphas[index] = output.Pixel8(7, 5).alpha;
                reds[index] = output.Pixel8(7, 5).red;
                greens[index] = output.Pixel8(7, 5).green;
            });
            for (int index = 0; index < kThreads; ++index) {
                SCOPED_TRACE("thread " + std::to_string(index));
                EXPECT_EQ(results[index], 0) << "the thread's first frame of this load";
                // A flat, opaque input stays flat under the offset; un-multiplying makes its brightest
                // colour (200) the alpha and scales the colours by 255/200: red 255, green 100 -> 127.
                EXPECT_EQ(alphas[index], 200);
                EXPECT_EQ(reds[index], 255);
                EXPECT_EQ(greens[index], 127);
            }
            OnHostThread([&] { setdown = host.GlobalSetdown(); });
            ASSERT_EQ(setdown, 0);
            if (!kThreadsOutliveTheUnload) {
                renderThreads.reset();
            }
        }
        ASSERT_FALSE(ModuleLoaded()) << "the module stayed loaded";
        // Each thread that lives on keeps at most its one hidden window from the load just gone, with
        // its class, until it renders again; nothing older is left. A thread that ended took its windows
        // along, and its classes went with them.
        const LeftAlive alive = CountLeftAlive(threadIds);
        const int leftPerThread = renderThreads != nullptr ? 1 : 0;
        EXPECT_LE(alive.windows, kThreads * leftPerThread);
        EXPECT_LE(alive.classes, kThreads * leftPerThread);
    }
}

} // namespace
