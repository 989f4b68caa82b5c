// The two blur passes on a real context: the Gaussian weights, the number and spacing of the taps, the
// axis, and which components each mode blurs or leaves alone.
#include <cmath>
#include <string>

#include "opengl/shader_sources.h"
#include "tests/shaders/gl_test_context.h"

namespace shader_gl_test {
namespace {

using namespace gl;
using shader_reference::Axis;
using shader_reference::Image;
using shader_reference::Texel;

// Whole-pixel taps land on texel centres: only single-precision sums of exp() remain.
constexpr double kTapTolerance = 1e-5;
// Fractional taps go through llvmpipe's linear filter in single precision; its worst difference from the
// double-precision model is about 1.5e-6, while a tap misplaced by a hundredth of a pixel or a weight off
// by 1% moves a result by far more than this bound.
constexpr double kFilterTolerance = 1e-4;

class BlurPassTest : public RenderContextTest {
  protected:
    // Puts the image into target 0's texture and blurs it into target 1 with the pass of that axis.
    Image Blur(const Image& source, Axis axis, float radius, int steps, int mode) {
        TarnvellGL::RebuildRenderTargets(renderData(), static_cast<uint16_t>(source.width),
                                         static_cast<uint16_t>(source.height));
        FillTexture(renderData().colourTextures[0], source);
        const GLuint program = axis == Axis::X ? renderData().blurXProgram : renderData().blurYProgram;
        RunBlurPass(renderData(), program, renderData().colourTextures[0], renderData().framebuffers[1],
                    radius, steps, mode);
        EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
        const Image got = ReadFramebuffer(renderData().framebuffers[1], source.width, source.height);
        EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
        return got;
    }
};

// One bright texel in every colour at (4, 3) of a 9 x 7 image, alpha varying everywhere and never
// blurred.
Image Impulse() {
    Image image(9, 7);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            image.at(x, y) = Texel{0.1 * (x % 4) + 0.05 * y, 0.0, 0.0, 0.0};
        }
    }
    image.at(4, 3) = Texel{0.5, 1.0, 1.0, 1.0};
    return image;
}

TEST_F(BlurPassTest, ImpulseSpreadsOverFiveGaussianTapsOfTheMovedColoursOnly) {
    // Radius 2 over 2 steps puts the taps exactly one pixel apart, weighted e^-1, e^-1/4, 1, e^-1/4,
    // e^-1; the impulse therefore shows those weights, normalised, along the pass's axis alone.
    const double weights[5] = {std::exp(-1.0), std::exp(-0.25), 1.0, std::exp(-0.25), std::exp(-1.0)};
    const double sum = weights[0] + weights[1] + weights[2] + weights[3] + weights[4];
    struct Case {
        int mode;
        bool red, green, blue; // which colours are blurred
    };
    const Case cases[] = {{1, true, false, true},
                          {2, true, true, false},
                          {3, false, true, true},
                          {0, false, true, true},
                          {9, false, true, true}};
    const Image source = Impulse();
    for (const Axis axis : {Axis::X, Axis::Y}) {
        for (const Case& c : cases) {
            const Image got = Blur(source, axis, 2.0f, 2, c.mode);
            for (int y = 0; y < 7; ++y) {
                for (int x = 0; x < 9; ++x) {
                    const int along = axis == Axis::X ? x - 4 : y - 3;
                    const bool onLine = axis == Axis::X ? y == 3 : x == 4;
                    const double spread = (onLine && std::abs(along) <= 2) ? weights[along + 2] / sum : 0.0;
                    const Texel& raw = source.at(x, y);
                    const Texel& out = got.at(x, y);
                    SCOPED_TRACE(std::string(axis == Axis::X ? "x" : "y") + " pass, mode " +
                                 std::to_string(c.mode) + " at (" + std::to_string(x) + ", " +
                                 std::to_string(y) + ")");
                    EXPECT_NEAR(out.alpha, raw.alpha, kTapTolerance);
                    EXPECT_NEAR(out.red, c.red ? spread : raw.red, kTapTolerance);
                    EXPECT_NEAR(out.green, c.green ? spread : raw.green, kTapTolerance);
                    EXPECT_NEAR(out.blue, c.blue ? spread : raw.blue, kTapTolerance);
                }
            }
        }
    }
}

TEST_F(BlurPassTest, OutermostTapsWeighOneOverEOfTheCentre) {
    // Twenty-one taps (steps 10) over a radius of 10 pixels: again whole pixels apart. A single bright
    // texel at the left edge of a 32-wide row shows the centre tap's share at x = 0 and the outermost
    // tap's share at x = 10, and nothing at x = 11; mirrored repetition folds tap -1 back onto x = 0.
    Image source(32, 1);
    source.at(0, 0) = Texel{1.0, 1.0, 0.0, 0.0};
    const Image got = Blur(source, Axis::X, 10.0f, 10, 2);
    double sum = 0.0;
    for (int i = -10; i <= 10; ++i) {
        sum += std::exp(-(i / 10.0) * (i / 10.0));
    }
    // At x = 0 taps 0 and -1 both read the bright texel.
    EXPECT_NEAR(got.at(0, 0).red, (1.0 + std::exp(-0.01)) / sum, kTapTolerance);
    EXPECT_NEAR(got.at(10, 0).red, std::exp(-1.0) / sum, kTapTolerance);
    EXPECT_NEAR(got.at(11, 0).red, 0.0, kTapTolerance);
}

Image Gradients(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.at(x, y) = Texel{(x + y) % 3 / 2.0, ((x * 7 + y * 3) % 11) / 10.0,
                                   ((x * 2 + y * 5) % 9) / 8.0, ((x + y * y) % 5) / 4.0};
        }
    }
    return image;
}

TEST_F(BlurPassTest, FractionalTapsMatchTheModel) {
    struct Case {
        const char* what;
        Axis axis;
        float radius;
        int steps;
        int mode;
    };
    const Case cases[] = {
        {"x, radius 3 over 10 steps", Axis::X, 3.0f, 10, 1},
        {"y, radius 3 over 10 steps", Axis::Y, 3.0f, 10, 2},
        {"x, radius 7.5 over 12 steps, reaches past the edges", Axis::X, 7.5f, 12, 3},
        {"y, radius 0.4 over 10 steps", Axis::Y, 0.4f, 10, 1},
    };
    const Image source = Gradients(13, 9);
    for (const Case& c : cases) {
        const Image got = Blur(source, c.axis, c.radius, c.steps, c.mode);
        const Image expected = shader_reference::BlurPass(source, c.axis, c.radius, c.steps, c.mode);
        std::string where;
        EXPECT_LE(MaxDifference(got, expected, &where), kFilterTolerance) << c.what << ", worst " << where;
    }
}

TEST_F(BlurPassTest, ChannelThenBothBlursThroughTheRenderTargets) {
    // The whole chain as a frame runs it: channel pass into target 0, x blur from it into target 1, y blur
    // from that into target 2, each sampling a real render target.
    const int width = 12;
    const int height = 8;
    Image input = Gradients(width, height);
    TarnvellGL::RebuildRenderTargets(renderData(), width, height);
    const auto texture = UploadImage(input, shader_reference::Wrap::MirroredRepeat);
    ChannelUniforms uniforms;
    uniforms.mode = 2;
    uniforms.aspect = static_cast<float>(height) / width;
    uniforms.posX = 0.05f;
    RunChannelPass(renderData(), texture->id(), uniforms, glm::mat4(1.0f));
    RunBlurPass(renderData(), renderData().blurXProgram, renderData().colourTextures[0],
                renderData().framebuffers[1], 2.5f, 10, uniforms.mode);
    RunBlurPass(renderData(), renderData().blurYProgram, renderData().colourTextures[1],
                renderData().framebuffers[2], 2.5f, 10, uniforms.mode);
    ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR);
    const Image got = ReadFramebuffer(renderData().framebuffers[2], width, height);
    ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR);

    const Image channel = shader_reference::ChannelPass(input, shader_reference::Wrap::MirroredRepeat, width,
                                                        height, AsReferenceParams(uniforms));
    const Image blurredX = shader_reference::BlurPass(channel, Axis::X, 2.5, 10, uniforms.mode);
    const Image expected = shader_reference::BlurPass(blurredX, Axis::Y, 2.5, 10, uniforms.mode);
    std::string where;
    // Three filtered stages in a row, each within the single-stage bound.
    EXPECT_LE(MaxDifference(got, expected, &where), 3 * kFilterTolerance) << "worst " << where;
}

} // namespace
} // namespace shader_gl_test
