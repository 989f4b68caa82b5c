// Several host threads rendering at once, each on its own OpenGL context, and global set-down releasing
// every context and window afterwards.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform_controls.h"
#include "testhost/host.h"

namespace {

constexpr int kThreads = 8;
constexpr int kFramesPerThread = 50;

TEST(SmartRenderThreadsTest, EightThreadsRenderConcurrentlyAndSetdownFreesEveryHolder) {
    const PlatformLiveCounts before = PlatformTest_LiveCounts();
    {
        testhost::Host host(TARNVELL_PLUGIN_PATH);
        ASSERT_EQ(host.GlobalSetup(), 0);
        ASSERT_EQ(host.ParamsSetup(), 0);
        host.SetFloatValue(2, 2.0);
        host.SetFloatValue(5, 1.5); // blur on: all three passes
        host.SetCheckboxValue(7, 1);

        std::atomic<int> failures{0};
        std::atomic<int> wrongPixels{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Each thread renders its own depth and a flat input whose result is known: a flat,
                // opaque input stays flat under any offset and blur, and un-multiplying makes its
                // brightest colour the alpha.
                const testhost::PixelDepth depth =
                    t % 2 == 0 ? testhost::PixelDepth::k8 : testhost::PixelDepth::k16;
                for (int frame = 0; frame < kFramesPerThread; ++frame) {
                    testhost::GuardedWorld input(16, 12, depth), output(16, 12, depth);
                    if (depth == testhost::PixelDepth::k8) {
                        input.Fill(255, 200, 100, 50);
                    } else {
                        input.Fill(32768, 20000, 10000, 5000);
                    }
                    testhost::RenderCall call{&input, &output};
                    if (host.SmartRender(call) != 0) {
                        ++failures;
                        continue;
                    }
                    const bool right =
                        depth == testhost::PixelDepth::k8
                            ? output.Pixel8(7, 5).alpha == 200 && output.Pixel8(7, 5).red == 255 &&
                                  output.Pixel8(7, 5).green == 127
                            : output.Pixel16(7, 5).alpha == 20000 && output.Pixel16(7, 5).red == 32768 &&
                                  output.Pixel16(7, 5).green == 16384;
                    if (!right) {
                        ++wrongPixels;
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(wrongPixels.load(), 0);

        ASSERT_EQ(host.GlobalSetdown(), 0);
        const std::vector<std::string> problems = host.CheckIntegrity();
        EXPECT_TRUE(problems.empty()) << problems.front();
        EXPECT_TRUE(host.OutstandingSuites().empty());
    }
    // Every render thread has ended and set-down has run: every holder's class, window, device context
    // and context is gone.
    const PlatformLiveCounts after = PlatformTest_LiveCounts();
    EXPECT_EQ(after.classes, before.classes);
    EXPECT_EQ(after.windows, before.windows);
    EXPECT_EQ(after.deviceContexts, before.deviceContexts);
    EXPECT_EQ(after.contexts, before.contexts);
}

} // namespace
