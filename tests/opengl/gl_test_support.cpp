/*
 * Test helpers for OpenGL tests that run against real contexts. Each GlLayerTest clears the
 * platform's injected failures and call counts before the test, and checks at the end that no
 * class, window, device context or context is still alive. StartCapturingOutput runs a holder's
 * start, capturing stdout and any fault code, and StartProcessWideHolder builds the shared holder
 * on top of it. MakeHolderCurrent, MakeFloatTexture and ReadFloatTexture let a test move texel
 * data between contexts and check what reached the other side.
 */
#include "tests/opengl/gl_test_support.h"

#include <ostream>

#include <glbinding/gl/enum.h>
#include <glbinding/gl/functions.h>

#include "opengl/layer_binding.h"

// Compares all four counts, so a mismatch in any one of them fails the comparison.
bool operator==(const PlatformLiveCounts& a, const PlatformLiveCounts& b) {
    return a.classes == b.classes && a.windows == b.windows && a.deviceContexts == b.deviceContexts &&
           a.contexts == b.contexts;
}

std::ostream& operator<<(std::ostream& out, const PlatformLiveCounts& counts) {
    return out << "{classes " << counts.classes << ", windows " << counts.windows << ", device contexts "
               << counts.deviceContexts << ", contexts " << counts.contexts << "}";
}

namespace tarnvell_test {

void GlLayerTest::SetUp() {
    PlatformTest_Reset();
    PlatformTest_ResetCallCounts();
}

void GlLayerTest::TearDown() {
    // Runs before ExpectNothingAlive, so the count check happens with the platform's test controls
    // already back at their defaults.
    PlatformTest_Reset();
    ExpectNothingAlive();
}

void ExpectNothingAlive() {
    EXPECT_TRUE(LiveCountsAre({0, 0, 0, 0}));
}

// When the platform controls are unavailable this always succeeds, whatever the live counts are.
testing::AssertionResult LiveCountsAre(const PlatformLiveCounts& expected) {
    const PlatformLiveCounts live = PlatformTest_LiveCounts();
    if (!kPlatformControlsAvailable || live == expected) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "live " << live << ", expected " << expected;
}

bool ClassRegistered(const std::string& className) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // GetModuleHandleA(nullptr) is the executable's own module, so this finds only classes
    // registered under the executable's instance.
    return GetClassInfoExA(GetModuleHandleA(nullptr), className.c_str(), &windowClass) != 0;
}

StartOutcome StartCapturingOutput(TarnvellGL::TarnvellGL_EffectCommonData& holder,
                                  const TarnvellGL::TarnvellGL_EffectCommonData* shareFrom) {
    StartOutcome outcome;
    testing::internal::CaptureStdout();
    // A thrown TarnvellGL_Fault is caught here so that the captured stdout is always read back;
    // the capture would otherwise stay open into the next test.
    try {
        holder.OpenHiddenContext(shareFrom);
    } catch (const TarnvellGL::TarnvellGL_Fault& fault) {
        outcome.faultCode = fault.faultCode;
    }
    outcome.printed = testing::internal::GetCapturedStdout();
    return outcome;
}

std::unique_ptr<TarnvellGL::TarnvellGL_EffectCommonData> StartProcessWideHolder() {
    auto holder = std::make_unique<TarnvellGL::TarnvellGL_EffectCommonData>();
    // Declared before the start, so its scope covers the whole start and ends only at return.
    TarnvellGL::SavedGLContext saved;
    const StartOutcome outcome = StartCapturingOutput(*holder, nullptr);
    EXPECT_EQ(outcome.faultCode, 0) << "process-wide start";
    return holder;
}

void MakeHolderCurrent(const TarnvellGL::TarnvellGL_EffectCommonData& holder) {
    ASSERT_TRUE(wglMakeCurrent(holder.deviceContext, holder.glContext));
    TarnvellGL::UseLayerBinding();
}

gl::GLuint MakeFloatTexture(int width, int height, const std::vector<float>& texels) {
    gl::GLuint texture = 0;
    gl::glGenTextures(1, &texture);
    gl::glBindTexture(gl::GL_TEXTURE_2D, texture);
    // Both filters are set to GL_NEAREST because the default minifying filter samples mipmaps, and
    // a texture with only level 0 would then be incomplete.
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_MIN_FILTER, static_cast<gl::GLint>(gl::GL_NEAREST));
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_MAG_FILTER, static_cast<gl::GLint>(gl::GL_NEAREST));
    // texels must hold width*height*4 floats; for example, 2x3 needs 24.
    gl::glTexImage2D(gl::GL_TEXTURE_2D, 0, static_cast<gl::GLint>(gl::GL_RGBA32F), width, height, 0,
                     gl::GL_RGBA, gl::GL_FLOAT, texels.data());
    gl::glBindTexture(gl::GL_TEXTURE_2D, 0);
    // Another context reads it next: make sure the upload is done before that.
    gl::glFinish();
    return texture;
}

std::vector<float> ReadFloatTexture(gl::GLuint texture, int width, int height) {
    gl::GLuint framebuffer = 0;
    gl::glGenFramebuffers(1, &framebuffer);
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, framebuffer);
    gl::glFramebufferTexture2D(gl::GL_FRAMEBUFFER, gl::GL_COLOR_ATTACHMENT0, gl::GL_TEXTURE_2D, texture, 0);
    // Filled with -1 so any texel the read fails to write stands out from real data.
    std::vector<float> texels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, -1.0f);
    gl::glReadPixels(0, 0, width, height, gl::GL_RGBA, gl::GL_FLOAT, texels.data());
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, 0);
    // Framebuffer objects belong to one context, so the framebuffer is made and deleted here, in
    // the current context.
    gl::glDeleteFramebuffers(1, &framebuffer);
    return texels;
}

void ExpectNoGLError(const char* step) {
    EXPECT_EQ(gl::glGetError(), gl::GL_NO_ERROR) << step;
}

} // namespace tarnvell_test
