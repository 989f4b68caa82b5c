// Shared helpers of the OpenGL layer's tests on real contexts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glbinding/gl/types.h>
#include <gtest/gtest.h>

#include "opengl/gl_base.h"
#include "platform_controls.h"

// Live counts compare and print whole, so a failed expectation shows all four.
bool operator==(const PlatformLiveCounts& a, const PlatformLiveCounts& b);
std::ostream& operator<<(std::ostream& out, const PlatformLiveCounts& counts);

namespace tarnvell_test {

// Clears the platform's injected failures before and after each test, and checks afterwards that every
// class, window, device context and context the test made is gone.
class GlLayerTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// Every platform object is released (no holder of the test may still be alive).
void ExpectNothingAlive();

// The live counts are these; only the stand-in counts, so on Windows this holds vacuously and the test's
// own checks of windows and classes carry the case.
testing::AssertionResult LiveCountsAre(const PlatformLiveCounts& expected);

// The class of that name is registered for the executable, as the platform itself answers.
bool ClassRegistered(const std::string& className);

// What a start did: the fault code it threw (0 when it returned) and what it printed.
struct StartOutcome {
    int32_t faultCode = 0;
    std::string printed;
};
StartOutcome StartCapturingOutput(TarnvellGL::TarnvellGL_EffectCommonData& holder,
                                  const TarnvellGL::TarnvellGL_EffectCommonData* shareFrom);

// A process-wide holder started as global set-up does it; the calling thread's current context is put
// back afterwards, so the holder's context is current nowhere. Fails the test if the start throws.
std::unique_ptr<TarnvellGL::TarnvellGL_EffectCommonData> StartProcessWideHolder();

// Makes a holder's context current on the calling thread and selects the layer's binding for it.
void MakeHolderCurrent(const TarnvellGL::TarnvellGL_EffectCommonData& holder);

// An RGBA32F texture of the given size filled from texels (four floats each), in the current context.
gl::GLuint MakeFloatTexture(int width, int height, const std::vector<float>& texels);
// The texels of an RGBA32F texture as the current context reads them through a framebuffer.
std::vector<float> ReadFloatTexture(gl::GLuint texture, int width, int height);

// No OpenGL error is pending in the current context.
void ExpectNoGLError(const char* step);

} // namespace tarnvell_test
