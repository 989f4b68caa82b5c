// A host that unloads the module without a global set-down while its render threads live, and lets those
// threads end only afterwards, again and again. Only a window's own thread may destroy it, so the unload
// leaves each such thread its hidden window and class; the windows go with their threads, after the
// module is gone, and nothing of the module is left to unregister their classes. The next load must find
// them, so that the classes registered never exceed one load's worth.
//
// Windows only: the Linux stand-in keeps a module loaded while a thread that rendered lives (its
// thread-exit work is in the module), so there no thread outlives a load. A binary of its own: the
// module must really go at each unload, and the classes counted are the whole process's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_small_render.h"
#include "platform/win32.h"
#include "testhost/host.h"

namespace {

constexpr int kThreads = 4;
constexpr int kCycles = 6;
// A load's worth: the process-wide holder's class and one per render thread.
constexpr int kClassesOfOneLoad = kThreads + 1;

// Registered classes of the module's naming in this process, over every number the cycles can reach.
int RegisteredModuleClasses() {
    int count = 0;
    for (int number = 0; number < 4 * kCycles * kClassesOfOneLoad; ++number) {
        const std::string name = "Tarnvell" + std::to_string(number);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        count += GetClassInfoExA(GetModuleHandleA(nullptr), name.c_str(), &windowClass) != 0 ? 1 : 0;
    }
    return count;
}

struct RenderThread {
    testhost::Host* host;
    HANDLE rendered;
    HANDLE mayEnd;
    hostapi::HostError result;
};

DWORD WINAPI RenderThenWait(void* parameter) {
    auto* work = static_cast<RenderThread*>(parameter);
    work->result = test_support::RenderSmallFrame(*work->host);
    SetEvent(work->rendered);
    WaitForSingleObject(work->mayEnd, INFINITE);
    return 0;
}

TEST(UnloadCyclesHostTest, ThreadsThatEndAfterAnUnloadLeaveNoMoreThanOneLoadsWorthOfClasses) {
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const HANDLE mayEnd = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::vector<RenderThread> work(kThreads);
        std::vector<HANDLE> threads;
        {
            testhost::Host host(TARNVELL_PLUGIN_PATH);
            ASSERT_EQ(host.GlobalSetup(), 0);
            ASSERT_EQ(host.ParamsSetup(), 0);
            for (RenderThread& thread : work) {
                thread = RenderThread{&host, CreateEventA(nullptr, TRUE, FALSE, nullptr), mayEnd, -1};
                threads.push_back(CreateThread(nullptr, 0, &RenderThenWait, &thread, 0, nullptr));
                ASSERT_NE(threads.back(), nullptr);
            }
            for (RenderThread& thread : work) {
                WaitForSingleObject(thread.rendered, INFINITE);
                EXPECT_EQ(thread.result, 0);
            }
            // Unloaded here, without a set-down, while the render threads live.
        }
        EXPECT_EQ(GetModuleHandleA("Tarnvell.aex"), nullptr) << "the module stayed loaded";
        SetEvent(mayEnd);
        for (size_t index = 0; index < threads.size(); ++index) {
            WaitForSingleObject(threads[index], INFINITE);
            CloseHandle(threads[index]);
            CloseHandle(work[index].rendered);
        }
        CloseHandle(mayEnd);
        EXPECT_LE(RegisteredModuleClasses(), kClassesOfOneLoad);
    }
}

} // namespace
