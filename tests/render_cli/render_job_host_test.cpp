// The render job in the renderer's own process, with threads that cannot start: a render thread that
// cannot start fails the run with one clear message once the threads that did start have stopped, and
// the host's iterate threads that cannot start change nothing in the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "failing_thread_start.h"
#include "render/render_job.h"
#include "testhost/host.h"

namespace {

using tarnvell_test::FailingThreadStart;
using tarnvell_test::StartFault;

// One float pixel as the host packs it: alpha, red, green, blue.
struct FloatPixel {
    float alpha, red, green, blue;
};

render_cli::PackedHostPixels UniformFloatPicture(int width, int height, FloatPixel pixel) {
    render_cli::PackedHostPixels picture;
    picture.width = width;
    picture.height = height;
    picture.depth = render_cli::HostDepth::kFloat;
    picture.bytes.resize(static_cast<size_t>(width) * height * sizeof pixel);
    for (size_t at = 0; at < picture.bytes.size(); at += sizeof pixel) {
        std::memcpy(picture.bytes.data() + at, &pixel, sizeof pixel);
    }
    return picture;
}

// The effect as an identity on a float picture of one colour; un-multiplied when asked.
render_cli::RenderOptions FloatIdentity(int threads, int frames, bool unmult) {
    render_cli::RenderOptions options;
    options.depth = render_cli::HostDepth::kFloat;
    options.position = 0;
    options.unmult = unmult;
    options.threads = threads;
    options.frames = frames;
    return options;
}

TEST(RenderJob, RenderThreadThatCannotStartFailsTheRunOnceTheStartedOnesHaveStopped) {
    struct Case {
        const char* name;
        int threads;
        int frames;
        int firstFailing; // the starts asked for are numbered from 1; this thread is not one of them
        int failing;      // 0: every start from the first failing on
        StartFault fault;
        int started;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no other thread starts", 4, 8, 1, 0, StartFault::kNoThreadLeft, 0,
         "cannot start render thread 2 of 4: Resource temporarily unavailable"},
        {"the third start finds no thread", 8, 8, 3, 1, StartFault::kNoThreadLeft, 2,
         "cannot start render thread 4 of 8: Resource temporarily unavailable"},
        {"the second start finds no memory", 3, 6, 2, 1, StartFault::kNoMemory, 1,
         "cannot start render thread 3 of 3: out of memory"},
    };
    const render_cli::PackedHostPixels input = UniformFloatPicture(16, 12, {1.0f, 0.25f, 0.5f, 0.75f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Host host(TARNVELL_PLUGIN_PATH);
        const render_cli::RenderOptions options = FloatIdentity(c.threads, c.frames, false);
        render_cli::StartEffect(host);
        render_cli::ApplyParameterValues(host, options);
        FailingThreadStart start(c.firstFailing, c.failing, c.fault);
        std::string message;
        try {
            render_cli::RenderFrames(host, options, input, nullptr, start.Function());
        } catch (const std::exception& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(start.Failed(), 1);
        EXPECT_EQ(start.Started(), c.started);
        EXPECT_EQ(start.Finished(), c.started) << "every started thread has stopped when the run fails";
        EXPECT_NO_THROW(render_cli::StopEffect(host));
        EXPECT_EQ(host.CheckIntegrity(), std::vector<std::string>{});
    }
}

// Each float frame goes through the float iterate twice (in and out) and the generic iterate once (the
// un-multiply); none of their threads starts after the first.
TEST(RenderJob, HostIterateThreadsThatCannotStartChangeNothingInThePicture) {
    FailingThreadStart start(2, 0, StartFault::kNoThreadLeft);
    testhost::HostOptions hostOptions;
    hostOptions.startThread = start.Function();
    testhost::Host host(TARNVELL_PLUGIN_PATH, hostOptions);
    const render_cli::RenderOptions options = FloatIdentity(3, 4, true);
    render_cli::StartEffect(host);
    render_cli::ApplyParameterValues(host, options);

    const render_cli::RenderedPicture picture = render_cli::RenderFrames(
        host, options, UniformFloatPicture(40, 30, {1.0f, 0.125f, 0.25f, 0.5f}), nullptr);
    render_cli::StopEffect(host);
    EXPECT_EQ(host.CheckIntegrity(), std::vector<std::string>{});
    EXPECT_EQ(start.Failed(), 12) << "three iterations a frame, four frames";
    EXPECT_EQ(start.Started(), 1);
    EXPECT_EQ(start.Finished(), 1);

    ASSERT_EQ(picture.pixels.width, 40);
    ASSERT_EQ(picture.pixels.height, 30);
    ASSERT_EQ(picture.pixels.bytes.size(), 40u * 30u * sizeof(FloatPixel));
    // Un-multiplied: alpha is the brightest colour, 0.5, and the colours are divided by it. The passes
    // blend equal neighbours, which may round to the float next to the exact value.
    constexpr float kTolerance = 1e-6f;
    for (size_t at = 0; at < picture.pixels.bytes.size(); at += sizeof(FloatPixel)) {
        FloatPixel pixel{};
        std::memcpy(&pixel, picture.pixels.bytes.data() + at, sizeof pixel);
        const size_t index = at / sizeof pixel;
        ASSERT_NEAR(pixel.alpha, 0.5f, kTolerance) << "pixel " << index;
        ASSERT_NEAR(pixel.red, 0.25f, kTolerance) << "pixel " << index;
        ASSERT_NEAR(pixel.green, 0.5f, kTolerance) << "pixel " << index;
        ASSERT_NEAR(pixel.blue, 1.0f, kTolerance) << "pixel " << index;
    }
}

} // namespace
