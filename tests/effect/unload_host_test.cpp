// Unloading the module without a global set-down: its own clean-up at unload releases the process-wide
// holder and every registered render-thread holder. What the unload releases is seen on both builds in
// the log of the module's platform calls; the Linux stand-in also counts what is left alive.
//
// A binary of its own: the module must really go at unload. A thread that has run a command keeps the
// module loaded while it has thread-exit work pending in it, so every command here runs on a host thread
// that ends before the unload, and no other test in this process may have loaded the module before.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "module_context_log.h"
#include "platform_controls.h"
#include "testhost/host.h"

namespace {

long CountOf(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<long>(std::count(calls.begin(), calls.end(), name));
}

TEST(UnloadHostTest, UnloadingReleasesWhatNoSetdownReleased) {
    PlatformTest_Reset();
    const PlatformLiveCounts baseline = PlatformTest_LiveCounts();
    std::vector<std::string> callsBeforeUnload;
    {
        testhost::Host host(TARNVELL_PLUGIN_PATH);
        test_support::StartModuleContextLog(TARNVELL_PLUGIN_PATH);
        std::thread setupThread([&] {
            EXPECT_EQ(host.GlobalSetup(), 0);
            EXPECT_EQ(host.ParamsSetup(), 0);
        });
        setupThread.join();
        std::thread renderThread([&] {
            testhost::GuardedWorld input(4, 4, testhost::PixelDepth::k8);
            testhost::GuardedWorld output(4, 4, testhost::PixelDepth::k8);
            testhost::RenderCall render{&input, &output};
            EXPECT_EQ(host.SmartRender(render), 0);
        });
        renderThread.join();
        // The process-wide context and the render thread's stay registered with the module.
        EXPECT_EQ(PlatformTest_LiveCounts().contexts, baseline.contexts + 2 * kPlatformCounted);
        callsBeforeUnload = test_support::ReleaseCalls();
    }
    const std::vector<std::string> calls = test_support::ReleaseCalls();
    const std::vector<std::string> unloadCalls(calls.begin() + static_cast<long>(callsBeforeUnload.size()),
                                               calls.end());
    // Both contexts, each holder's class; the windows went with their threads.
    EXPECT_EQ(CountOf(callsBeforeUnload, "wglDeleteContext"), 0);
    EXPECT_EQ(CountOf(unloadCalls, "wglDeleteContext"), 2);
    EXPECT_EQ(CountOf(unloadCalls, "UnregisterClassA"), 2);
    const std::vector<HGLRC> created = test_support::CreatedContexts();
    const std::vector<HGLRC> deleted = test_support::DeletedContexts();
    ASSERT_EQ(created.size(), 1u) << "the process-wide context, the only legacy one";
    EXPECT_NE(std::find(deleted.begin(), deleted.end(), created.front()), deleted.end());

    const PlatformLiveCounts after = PlatformTest_LiveCounts();
    EXPECT_EQ(after.contexts, baseline.contexts);
    EXPECT_EQ(after.classes, baseline.classes);
    EXPECT_EQ(after.windows, baseline.windows);
    EXPECT_EQ(after.deviceContexts, baseline.deviceContexts);
}

} // namespace
