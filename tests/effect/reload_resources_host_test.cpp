// What loading and unloading the module leaves in the host process on Windows, with render threads that
// live through every load: kernel handles, TLS and FLS indices and registered window classes stay flat
// over many cycles, and the module really goes at each unload.
//
// A binary of its own: the module must really go at each unload, so no other test may hold it. The
// binary's own mutexes are the module's handle-free ones (see the CMakeLists): winpthreads gives a
// statically set-up mutex an event the first time two threads meet on it and the simulated host's
// mutexes are never destroyed, so the host's side would otherwise add handles at moments of chance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_small_render.h"
#include "persistent_threads_win32.h"
#include "platform/win32.h"
#include "process_handles_win32.h"
#include "testhost/host.h"

namespace {

constexpr int kThreads = 4;
constexpr int kCycles = 200;

// How many indices of a kind the process has left: all are taken, counted and given back.
template <typename Allocate, typename Free, typename Index>
int FreeIndices(Allocate allocate, Free release, Index outOfIndexes) {
    std::vector<Index> taken;
    for (Index index = allocate(); index != outOfIndexes; index = allocate()) {
        taken.push_back(index);
    }
    for (Index index : taken) {
        release(index);
    }
    return static_cast<int>(taken.size());
}

// Window classes of the module registered in the process: every name a start can have taken in one
// load, and far more.
int RegisteredModuleClasses() {
    int classes = 0;
    for (int number = 0; number < 64; ++number) {
        const std::string name = "Tarnvell" + std::to_string(number);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        classes += GetClassInfoExA(GetModuleHandleA(nullptr), name.c_str(), &windowClass) != 0 ? 1 : 0;
    }
    return classes;
}

struct ProcessResources {
    std::vector<ULONG_PTR> handles;
    int freeTlsIndices = 0;
    int freeFlsIndices = 0;
    int classes = 0;
};

ProcessResources MeasureProcess() {
    ProcessResources now;
    now.handles = test_support::OpenHandles();
    now.freeTlsIndices = FreeIndices([] { return TlsAlloc(); }, [](DWORD index) { TlsFree(index); },
                                     static_cast<DWORD>(TLS_OUT_OF_INDEXES));
    now.freeFlsIndices = FreeIndices([] { return FlsAlloc(nullptr); }, [](DWORD index) { FlsFree(index); },
                                     static_cast<DWORD>(FLS_OUT_OF_INDEXES));
    now.classes = RegisteredModuleClasses();
    return now;
}

// One load of the module as a host uses it: set-up on this thread, a frame on every render thread, a
// frame that fails inside the module on every render thread (an exception thrown and caught there), and
// an unload with or without a global set-down first.
void LoadRenderUnload(test_support::PersistentThreads& renderThreads, bool setdown) {
    testhost::Host host(TARNVELL_PLUGIN_PATH);
    ASSERT_EQ(host.GlobalSetup(), 0);
    ASSERT_EQ(host.ParamsSetup(), 0);
    std::vector<hostapi::HostError> results(kThreads, -1);
    renderThreads.RunOnEach([&](int index) { results[index] = test_support::RenderSmallFrame(host); });
    for (int index = 0; index < kThreads; ++index) {
        EXPECT_EQ(results[index], 0) << "render thread " << index;
    }
    host.MakeSuiteUnavailable("PF World Suite", 2);
    renderThreads.RunOnEach([&](int index) { results[index] = test_support::RenderSmallFrame(host); });
    for (int index = 0; index < kThreads; ++index) {
        EXPECT_NE(results[index], 0) << "render thread " << index << " without the world suite";
    }
    host.MakeSuiteAvailable("PF World Suite", 2);
    if (setdown) {
        ASSERT_EQ(host.GlobalSetdown(), 0);
    }
}

std::string Describe(const ProcessResources& resources) {
    return std::to_string(resources.handles.size()) + " handles, " +
           std::to_string(resources.freeTlsIndices) + " free TLS indices, " +
           std::to_string(resources.freeFlsIndices) + " free FLS indices, " +
           std::to_string(resources.classes) + " classes";
}

// The README's figures: after the first two loads (which may bring in what the system keeps for the
// rest of the process: the OpenGL driver, its threads), nothing more per load, and never more classes
// than one load's worth. Every other cycle unloads without a global set-down.
TEST(ReloadResourcesHostTest, ReloadsWithLiveRenderThreadsLeaveNoHandleIndexOrClassBehind) {
    test_support::PersistentThreads renderThreads(kThreads);
    ProcessResources settled;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        LoadRenderUnload(renderThreads, cycle % 2 == 0);
        ASSERT_EQ(GetModuleHandleA("Tarnvell.aex"), nullptr) << "the module stayed loaded";
        const int classes = RegisteredModuleClasses();
        ASSERT_LE(classes, kThreads + 1) << "more classes than one load's worth";
        if (cycle == 1) {
            settled = MeasureProcess();
        } else if (cycle > 1 && (cycle % 20 == 0 || cycle == kCycles - 1)) {
            const ProcessResources now = MeasureProcess();
            ASSERT_EQ(now.handles.size(), settled.handles.size())
                << "after the second load: " << Describe(settled) << "; now: " << Describe(now)
                << "; new: " << test_support::NewHandleKinds(settled.handles, now.handles);
            ASSERT_EQ(now.freeTlsIndices, settled.freeTlsIndices) << Describe(now);
            ASSERT_EQ(now.freeFlsIndices, settled.freeFlsIndices) << Describe(now);
        }
    }
}

} // namespace
