// Unloading the module without a global set-down: its own clean-up at unload releases the process-wide
// holder and every registered render-thread holder.
//
// A binary of its own: the module must really go at unload. A thread that has run a command keeps the
// module loaded while it has thread-exit work pending in it, so every command here runs on a host thread
// that ends before the unload, and no other test in this process may have loaded the module before.
#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "platform_controls.h"
#include "testhost/host.h"

namespace {

TEST(UnloadHostTest, UnloadingReleasesWhatNoSetdownReleased) {
    PlatformTest_Reset();
    const PlatformLiveCounts baseline = PlatformTest_LiveCounts();
    {
        testhost::Host host(TARNVELL_PLUGIN_PATH);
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
    }
    const PlatformLiveCounts after = PlatformTest_LiveCounts();
    EXPECT_EQ(after.contexts, baseline.contexts);
    EXPECT_EQ(after.classes, baseline.classes);
    EXPECT_EQ(after.windows, baseline.windows);
    EXPECT_EQ(after.deviceContexts, baseline.deviceContexts);
}

} // namespace
