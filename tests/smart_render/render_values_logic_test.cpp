// The values a render takes from its parameters, and the uniforms and placement matrix of its passes,
// computed without a context.
#include <cmath>
#include <cstdint>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "effect/render_passes.h"
#include "effect/smart_render.h"

namespace {

// Where the quad's corner (x, y) lands in target pixels under M: the shader takes (x, y, 0, 1) as a row
// vector times the matrix uploaded transposed, which is M times the column vector.
glm::dvec2 CornerInTargetPixels(const glm::mat4& m, float x, float y, int32_t width, int32_t height) {
    const glm::vec4 clip = m * glm::vec4(x, y, 0.0f, 1.0f);
    return {(clip.x + 1.0) / 2.0 * width, (clip.y + 1.0) / 2.0 * height};
}

RenderPassInputs Inputs(int32_t W, int32_t H, int32_t w, int32_t h) {
    RenderPassInputs in{};
    in.targetWidth = W;
    in.targetHeight = H;
    in.inputWidth = w;
    in.inputHeight = h;
    in.scale = 1.0;
    in.channelPair = 1;
    in.multiplier16bit = 1.0f;
    return in;
}

TEST(PlacementMatrixTest, InputOfTheOutputsSizeAndPlaceIsTheIdentity) {
    EXPECT_EQ(PlacementMatrix(16, 12, 0, 0, 16, 12, 0, 0), glm::mat4(1.0f));
    EXPECT_EQ(PlacementMatrix(1920, 1080, -7, 30, 1920, 1080, -7, 30), glm::mat4(1.0f));
}

struct PlacementCase {
    int32_t w, h, xi, yi, W, H, xo, yo;
    double left, top, right, bottom; // the quad's span in target pixels
};

TEST(PlacementMatrixTest, QuadSpansTheInputsOwnRectangleInsideTheTarget) {
    const PlacementCase cases[] = {
        {100, 50, 10, 20, 200, 100, 0, 0, 10, 20, 110, 70}, {8, 6, 4, 3, 16, 12, 0, 0, 4, 3, 12, 9},
        {8, 6, 0, 0, 16, 12, -5, -2, 5, 2, 13, 8},    // output origin left of and above the input's
        {16, 12, -4, 0, 16, 12, 0, 0, -4, 0, 12, 12}, // input hanging out on the left
        {30, 20, 0, 0, 16, 12, 0, 0, 0, 0, 30, 20},   // input larger than the output
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.xi << "," << c.yi << " in "
                                          << c.W << "x" << c.H << " at " << c.xo << "," << c.yo);
        const glm::mat4 m = PlacementMatrix(c.w, c.h, c.xi, c.yi, c.W, c.H, c.xo, c.yo);
        const glm::dvec2 low = CornerInTargetPixels(m, -1.0f, -1.0f, c.W, c.H);
        const glm::dvec2 high = CornerInTargetPixels(m, 1.0f, 1.0f, c.W, c.H);
        // Single-precision factors: a few ulps of the target size.
        const double tolerance = 1e-4;
        EXPECT_NEAR(low.x, c.left, tolerance);
        EXPECT_NEAR(low.y, c.top, tolerance);
        EXPECT_NEAR(high.x, c.right, tolerance);
        EXPECT_NEAR(high.y, c.bottom, tolerance);
    }
}

// The factors of M for the worked example: scale 0.5 on both axes and 2·tx = 0.2, 2·ty = 0.8, each
// rounded to single precision.
TEST(PlacementMatrixTest, FactorsAreTheSinglePrecisionRoundingsOfTheDoubleQuotients) {
    const glm::mat4 m = PlacementMatrix(100, 50, 10, 20, 200, 100, 0, 0);
    // M = T(-1,-1) S(sx,sy) T(1,1) T(2tx,2ty): column-major, so the translation is column 3.
    EXPECT_EQ(m[0][0], 0.5f);
    EXPECT_EQ(m[1][1], 0.5f);
    EXPECT_EQ(m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(m[3][0], 0.5f * (1.0f + 0.2f) - 1.0f);
    EXPECT_FLOAT_EQ(m[3][1], 0.5f * (1.0f + 0.8f) - 1.0f);
    EXPECT_EQ(m[0][1], 0.0f);
    EXPECT_EQ(m[3][3], 1.0f);
}

TEST(ChannelPassUniformsTest, AspectRotationScaleAndMode) {
    RenderPassInputs in = Inputs(1920, 1080, 1920, 1080);
    in.rotation = 90.0 * 65536 / 65536.0 * 0.017453292519943295;
    in.scale = -1.0;
    in.channelPair = 3;
    in.multiplier16bit = 65535.0f / 32768.0f;
    ChannelPassUniforms u = ComputeChannelPassUniforms(in);
    EXPECT_EQ(u.aspectF, 0.5625f);
    EXPECT_EQ(u.offsetRot, 1.5707963705062866f);
    EXPECT_EQ(u.offsetScale, -1.0f);
    EXPECT_EQ(u.mode, 3);
    EXPECT_EQ(u.multiplier16bit, 1.999969482421875f);
    EXPECT_EQ(u.xform, glm::mat4(1.0f));

    u = ComputeChannelPassUniforms(Inputs(100, 200, 100, 200));
    EXPECT_EQ(u.aspectF, 2.0f);
    EXPECT_EQ(u.offsetScale, 1.0f);
}

TEST(ChannelPassUniformsTest, OffsetIsInTextureUnitsAndExactZeroIsNudged) {
    struct Case {
        double p;
        double expectedPixels; // the offset actually used, in pixels
    };
    const Case cases[] = {{0.0, 0.001}, {-0.0, 0.001}, {1e-9, 1e-9}, {-3.0, -3.0}, {4.5, 4.5}};
    for (const Case& c : cases) {
        RenderPassInputs in = Inputs(16, 12, 16, 12);
        in.offset = c.p;
        const ChannelPassUniforms u = ComputeChannelPassUniforms(in);
        SCOPED_TRACE(c.p);
        EXPECT_EQ(u.offsetPos[0], static_cast<float>(c.expectedPixels * (1.0 / 16)));
        EXPECT_EQ(u.offsetPos[1], static_cast<float>(c.expectedPixels * (1.0 / 12)));
        EXPECT_NE(u.offsetPos[0], 0.0f);
    }
}

TEST(BlurPassUniformsTest, IdentityAndTargetSizeWhateverTheInput) {
    RenderPassInputs in = Inputs(200, 100, 30, 40);
    in.inputOriginX = 17;
    in.inputOriginY = -3;
    in.blurRadius = 12.75;
    in.blurSteps = 14;
    in.channelPair = 2;
    const BlurPassUniforms u = ComputeBlurPassUniforms(in);
    EXPECT_EQ(u.xform, glm::mat4(1.0f));
    EXPECT_EQ(u.res[0], 200.0f);
    EXPECT_EQ(u.res[1], 100.0f);
    EXPECT_EQ(u.radius, 12.75f);
    EXPECT_EQ(u.steps, 14);
    EXPECT_EQ(u.mode, 2);
}

TEST(BlurStepsTest, StepsGrowWithTheRadiusAndNeverFallBelowTen) {
    const struct {
        double radius;
        int32_t steps;
    } cases[] = {{0.0, 10}, {0.1, 10}, {5.0, 11}, {10.0, 13}, {30.0, 19}, {100.0, 43}, {1000.0, 340}};
    for (const auto& c : cases) {
        EXPECT_EQ(BlurStepsForRadius(c.radius), c.steps) << c.radius;
    }
    // Far outside "Blur"'s range: defined results rather than an undefined conversion.
    EXPECT_EQ(BlurStepsForRadius(1e300), INT32_MAX);
    EXPECT_EQ(BlurStepsForRadius(-1e300), INT32_MIN);
    EXPECT_EQ(BlurStepsForRadius(std::nan("")), 10);
}

// Definitions as the host hands them out after check-out.
struct Defs {
    hostapi::HostParamDef defs[kParamCount] = {};
    Defs(int32_t channels, double position, int32_t rotationFixed, double scale, double blur, int32_t unmult,
         int32_t repeat) {
        defs[kParamIndexChannels].u.popup.value = channels;
        defs[kParamIndexPosition].u.floatSlider.value = position;
        defs[kParamIndexRotation].u.angle.value = rotationFixed;
        defs[kParamIndexScale].u.floatSlider.value = scale;
        defs[kParamIndexBlur].u.floatSlider.value = blur;
        defs[kParamIndexUnmult].u.checkbox.value = unmult;
        defs[kParamIndexRepeatEdgePixels].u.checkbox.value = repeat;
    }
};

hostapi::HostInData InData(int32_t num, uint32_t den, int32_t numY = 1, uint32_t denY = 1) {
    hostapi::HostInData in{};
    in.downsampleX = {num, den};
    in.downsampleY = {numY, denY};
    return in;
}

TEST(RenderValuesTest, FullResolutionValues) {
    const Defs d(2, 10.0, 90 * 65536, 100.0, 0.0, 1, 0);
    const RenderValues v = TakeRenderValues(InData(1, 1), d.defs);
    EXPECT_EQ(v.downsample, 1.0f);
    EXPECT_EQ(v.channelPair, 2);
    EXPECT_EQ(v.offset, 10.0);
    EXPECT_EQ(static_cast<float>(v.rotation), 1.5707963705062866f);
    EXPECT_EQ(v.scale, 1.0);
    EXPECT_EQ(v.blurRadius, 0.0);
    EXPECT_FALSE(v.blurOn); // "Blur" 0: no blur pass
    EXPECT_EQ(v.blurSteps, 10);
    EXPECT_TRUE(v.unmult);
    EXPECT_FALSE(v.repeatEdges);
}

// A half-resolution render halves "Position" and "Blur" but neither "Rotation" nor "Scale"; the vertical
// factor is never read.
TEST(RenderValuesTest, DownsampleScalesPositionAndBlurOnly) {
    const Defs d(1, 10.0, -45 * 65536, -250.0, 10.0, 0, 1);
    for (const hostapi::HostInData& in : {InData(1, 2), InData(1, 2, 1, 4), InData(2, 4, 1, 1)}) {
        const RenderValues v = TakeRenderValues(in, d.defs);
        EXPECT_EQ(v.downsample, 0.5f);
        EXPECT_EQ(v.offset, 5.0);
        EXPECT_EQ(v.blurRadius, 5.0);
        EXPECT_EQ(v.blurSteps, 11);
        EXPECT_TRUE(v.blurOn);
        EXPECT_DOUBLE_EQ(v.rotation, -M_PI / 4);
        EXPECT_EQ(v.scale, -2.5);
        EXPECT_FALSE(v.unmult);
        EXPECT_TRUE(v.repeatEdges);
    }
}

TEST(RenderValuesTest, CheckboxesReadOnlyTheLowByteAndBlurOnlyAboveZero) {
    const struct {
        int32_t checkbox;
        bool on;
    } boxes[] = {{0, false}, {1, true}, {0x100, false}, {0x1FF, true}, {-256, false}, {0x80, true}};
    for (const auto& b : boxes) {
        const Defs d(1, 0.0, 0, 100.0, 0.0, b.checkbox, b.checkbox);
        const RenderValues v = TakeRenderValues(InData(1, 1), d.defs);
        EXPECT_EQ(v.unmult, b.on) << b.checkbox;
        EXPECT_EQ(v.repeatEdges, b.on) << b.checkbox;
    }
    const struct {
        double blur;
        bool on;
    } blurs[] = {{0.0, false}, {-0.0, false}, {-1.0, false}, {1e-6, true}, {std::nan(""), false}};
    for (const auto& b : blurs) {
        const Defs d(1, 0.0, 0, 100.0, b.blur, 0, 0);
        EXPECT_EQ(TakeRenderValues(InData(1, 1), d.defs).blurOn, b.on) << b.blur;
    }
}

} // namespace
