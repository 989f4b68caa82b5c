// A render target that is not complete when the horizontal blur binds it. The test reaches into the
// render thread's context from a host callback that the render makes during its upload (get 8-bit pixel
// data, after the targets were rebuilt) and takes the colour attachment off the second target's
// framebuffer. The render must end with 4, read nothing back, delete its input texture and put the
// host's context back.
//
// The effect is driven through its entry point with an in-data block of the simulated host whose pixel
// data callback is wrapped, and with smart render callbacks of this test that hand out its worlds.
#include <cstdint>
#include <functional>
#include <vector>

#include <glbinding/Binding.h>
#include <glbinding/gl/gl.h>
#include <gtest/gtest.h>

#include "host_own_context.h"
#include "testhost/host.h"

namespace {

// The wrapped callback and what the test's own smart render callbacks hand out.
const hostapi::HostUtilityCallbacks* gHostUtilities = nullptr;
std::function<void()> gDuringUpload; // runs once, at the render's first pixel data request
hostapi::HostWorld* gInput = nullptr;
hostapi::HostWorld* gOutput = nullptr;

hostapi::HostError GetPixelData8WithHook(hostapi::HostWorld* world, hostapi::HostPixel8* pixel,
                                         hostapi::HostPixel8** address) {
    if (gDuringUpload) {
        std::function<void()> hook = std::move(gDuringUpload);
        gDuringUpload = nullptr;
        hook();
    }
    return gHostUtilities->getPixelData8(world, pixel, address);
}

hostapi::HostError CheckoutLayerPixels(hostapi::HostEffectRef, int32_t, hostapi::HostWorld** pixels) {
    *pixels = gInput;
    return hostapi::kErrNone;
}

hostapi::HostError CheckoutOutput(hostapi::HostEffectRef, hostapi::HostWorld** output) {
    *output = gOutput;
    return hostapi::kErrNone;
}

// Object names in the current context (or its share group, for textures) that exist, in ascending order.
std::vector<gl::GLuint> ExistingFramebuffers() {
    std::vector<gl::GLuint> names;
    for (gl::GLuint name = 1; name < 256; ++name) {
        if (gl::glIsFramebuffer(name) == gl::GL_TRUE) {
            names.push_back(name);
        }
    }
    return names;
}

size_t ExistingTextureCount() {
    size_t count = 0;
    for (gl::GLuint name = 1; name < 256; ++name) {
        count += gl::glIsTexture(name) == gl::GL_TRUE ? 1 : 0;
    }
    return count;
}

class IncompleteTargetTest : public ::testing::Test {
  protected:
    IncompleteTargetTest() : host(TARNVELL_PLUGIN_PATH) {}
    void SetUp() override {
        ASSERT_EQ(host.GlobalSetup(), 0);
        ASSERT_EQ(host.ParamsSetup(), 0);
        host.SetFloatValue(5, 3.0); // blur on: the horizontal blur pass runs
        host.SetCheckboxValue(7, 0);
        inData = host.MakeInData();
        gHostUtilities = inData.utils;
        utilities = *inData.utils;
        utilities.getPixelData8 = GetPixelData8WithHook;
        inData.utils = &utilities;
        gInput = input.Record();
        gOutput = output.Record();
        input.Fill(255, 200, 100, 50);
    }
    void TearDown() override {
        gDuringUpload = nullptr;
        EXPECT_EQ(host.GlobalSetdown(), 0);
    }

    hostapi::HostError Render() {
        hostapi::HostSmartRenderCallbacks callbacks{CheckoutLayerPixels, CheckoutOutput};
        hostapi::HostSmartRenderInput renderInput{8, nullptr};
        hostapi::HostSmartRenderExtra extra{&renderInput, &callbacks};
        hostapi::HostOutData outData{};
        return host.EntryPoint()(hostapi::kCmdSmartRender, &inData, &outData, nullptr, nullptr, &extra);
    }

    testhost::Host host;
    hostapi::HostInData inData{};
    hostapi::HostUtilityCallbacks utilities{};
    testhost::GuardedWorld input{16, 12, testhost::PixelDepth::k8};
    testhost::GuardedWorld output{16, 12, testhost::PixelDepth::k8};
};

TEST_F(IncompleteTargetTest, HorizontalBlurTargetIncompleteEndsTheRenderCleanly) {
    render_test::HostOwnContext hostContext;
    ASSERT_EQ(Render(), 0); // the thread's context is started and its programs built

    size_t texturesDuringFailedRender = 0;
    bool detached = false;
    gDuringUpload = [&] {
        // The Windows module carries glbinding inside it, so this binary's glbinding is a copy of its own
        // that has yet to meet the render context; on Linux both share one library, where the context is
        // found initialized already and this does nothing.
        glbinding::Binding::initialize();
        // The rebuild leaves the last target's framebuffer bound; the three targets' framebuffers are
        // made one after another, so their names ascend.
        gl::GLint bound = 0;
        gl::glGetIntegerv(gl::GL_FRAMEBUFFER_BINDING, &bound);
        const std::vector<gl::GLuint> framebuffers = ExistingFramebuffers();
        ASSERT_EQ(framebuffers.size(), 3u);
        ASSERT_EQ(static_cast<gl::GLint>(framebuffers[2]), bound);
        gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, framebuffers[1]);
        gl::glFramebufferTexture2D(gl::GL_FRAMEBUFFER, gl::GL_COLOR_ATTACHMENT0, gl::GL_TEXTURE_2D, 0, 0);
        detached = gl::glCheckFramebufferStatus(gl::GL_FRAMEBUFFER) != gl::GL_FRAMEBUFFER_COMPLETE;
        gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, static_cast<gl::GLuint>(bound));
        EXPECT_EQ(gl::glGetError(), gl::GL_NO_ERROR);
        texturesDuringFailedRender = ExistingTextureCount(); // three targets and the input
    };
    output.Fill(7, 7, 7, 7);
    host.ClearCalls();
    EXPECT_EQ(Render(), 4);
    ASSERT_TRUE(detached);
    EXPECT_TRUE(hostContext.IsCurrent());
    // Nothing was read back: no buffer asked for, the output as it was.
    EXPECT_EQ(host.CountCalls(testhost::calls::kNewHandle), 0u);
    EXPECT_EQ(host.CountCalls(testhost::calls::kAbortCheck), 0u);
    EXPECT_EQ(output.Pixel8(5, 5).alpha, 7);
    EXPECT_EQ(output.Pixel8(5, 5).red, 7);

    // The next render of the thread finds the same number of textures at the same point: the failed
    // render's input texture is gone (a leaked one would still hold its name).
    size_t texturesDuringNextRender = 0;
    gDuringUpload = [&] { texturesDuringNextRender = ExistingTextureCount(); };
    EXPECT_EQ(Render(), 0);
    EXPECT_EQ(texturesDuringNextRender, texturesDuringFailedRender);
    EXPECT_EQ(output.Pixel8(5, 5).alpha, 255);
    EXPECT_TRUE(hostContext.IsCurrent());

    const std::vector<std::string> problems = host.CheckIntegrity();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(host.OutstandingSuites().empty());
}

} // namespace
