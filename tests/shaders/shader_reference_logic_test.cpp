// The CPU model that the GPU tests compare with, checked against values worked out by hand, so that a
// fault in the model cannot hide the same fault in the shaders.
#include <cmath>

#include <gtest/gtest.h>

#include "shader_reference.h"

namespace shader_reference {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kExact = 1e-12;

TEST(ShaderReferenceModifyCoords, MatchesHandWorkedPoints) {
    struct Case {
        const char* what;
        Coord uv;
        double aspect, posX, posY, rot, scale;
        Coord expected;
    };
    const Case cases[] = {
        {"identity", {0.3, 0.7}, 1.0, 0.0, 0.0, 0.0, 1.0, {0.3, 0.7}},
        {"offset is added", {0.3, 0.7}, 1.0, 0.1, -0.2, 0.0, 1.0, {0.4, 0.5}},
        // +x of the sampled image goes towards larger v: the point right of centre samples above it.
        {"quarter turn", {0.75, 0.5}, 1.0, 0.0, 0.0, kPi / 2, 1.0, {0.5, 0.25}},
        {"quarter turn of the v axis", {0.5, 0.75}, 1.0, 0.0, 0.0, kPi / 2, 1.0, {0.75, 0.5}},
        // Height half the width: 0.25 of u is 0.5 of v in square pixels.
        {"quarter turn, wide image", {0.75, 0.5}, 0.5, 0.0, 0.0, kPi / 2, 1.0, {0.5, 0.0}},
        {"quarter turn, wide image, v axis", {0.5, 0.75}, 0.5, 0.0, 0.0, kPi / 2, 1.0, {0.625, 0.5}},
        {"scale 2 about the centre", {0.75, 0.25}, 1.0, 0.0, 0.0, 0.0, 2.0, {1.0, 0.0}},
        {"scale -1 mirrors through the centre", {0.1, 0.8}, 1.0, 0.0, 0.0, 0.0, -1.0, {0.9, 0.2}},
        {"scale then offset", {0.75, 0.5}, 1.0, 0.05, 0.0, 0.0, 2.0, {1.05, 0.5}},
    };
    for (const Case& c : cases) {
        const Coord got = ModifyCoords(c.uv, c.aspect, c.posX, c.posY, c.rot, c.scale);
        EXPECT_NEAR(got.u, c.expected.u, kExact) << c.what;
        EXPECT_NEAR(got.v, c.expected.v, kExact) << c.what;
    }
}

Image FourByOne() {
    Image image(4, 1);
    for (int x = 0; x < 4; ++x) {
        image.at(x, 0) = Texel{1.0, 0.1 * (x + 1), 0.0, 0.0};
    }
    return image;
}

TEST(ShaderReferenceSampling, FollowsTexelCentresAndWrapRules) {
    const Image image = FourByOne(); // red 0.1, 0.2, 0.3, 0.4 at u = 0.125, 0.375, 0.625, 0.875
    struct Case {
        const char* what;
        Wrap wrap;
        double u;
        double red;
        double alpha;
    };
    const Case cases[] = {
        {"texel centre", Wrap::MirroredRepeat, 0.375, 0.2, 1.0},
        {"half way between centres", Wrap::MirroredRepeat, 0.5, 0.25, 1.0},
        {"quarter way", Wrap::MirroredRepeat, 0.4375, 0.225, 1.0},
        // Mirrored: index -1 is texel 0 and index 4 is texel 3, so the edge half texel is flat.
        {"left edge, mirrored", Wrap::MirroredRepeat, 0.0, 0.1, 1.0},
        {"right edge, mirrored", Wrap::MirroredRepeat, 1.0, 0.4, 1.0},
        {"one texel beyond the right edge, mirrored", Wrap::MirroredRepeat, 1.125, 0.4, 1.0},
        {"two texels beyond the right edge, mirrored", Wrap::MirroredRepeat, 1.375, 0.3, 1.0},
        {"beyond the left edge, mirrored", Wrap::MirroredRepeat, -0.375, 0.2, 1.0},
        {"next period mirrored back", Wrap::MirroredRepeat, 2.125, 0.1, 1.0},
        // Border: half of the edge texel mixes with transparent black.
        {"left edge, border", Wrap::ClampToBorder, 0.0, 0.05, 0.5},
        {"right edge, border", Wrap::ClampToBorder, 1.0, 0.2, 0.5},
        {"beyond the edge, border", Wrap::ClampToBorder, 1.2, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const Texel t = SampleLinear(image, c.wrap, Coord{c.u, 0.5});
        EXPECT_NEAR(t.red, c.red, kExact) << c.what;
        EXPECT_NEAR(t.alpha, c.alpha, kExact) << c.what;
    }
}

TEST(ShaderReferenceChannelPass, IdentityKeepsEachTexelWeightedByItsAlpha) {
    Image input(2, 1);
    input.at(0, 0) = Texel{0.5, 0.4, 0.6, 0.8};
    input.at(1, 0) = Texel{0.0, 1.0, 1.0, 1.0};
    ChannelParams params;
    params.multiplier = 2.0;
    const Image out = ChannelPass(input, Wrap::MirroredRepeat, 2, 1, params);
    EXPECT_NEAR(out.at(0, 0).alpha, 0.5, kExact);
    EXPECT_NEAR(out.at(0, 0).red, 0.4, kExact);
    EXPECT_NEAR(out.at(0, 0).green, 0.6, kExact);
    EXPECT_NEAR(out.at(0, 0).blue, 0.8, kExact);
    EXPECT_NEAR(out.at(1, 0).red, 0.0, kExact);
}

TEST(ShaderReferenceBlur, WeighsFiveWholePixelTapsByTheGaussian) {
    // Radius 2 over 2 steps: taps one whole pixel apart, weights e^-1, e^-1/4, 1, e^-1/4, e^-1.
    Image source(5, 1);
    for (int x = 0; x < 5; ++x) {
        source.at(x, 0) = Texel{0.25, x == 2 ? 1.0 : 0.0, 0.5, 0.0};
    }
    const Image out = BlurPass(source, Axis::X, 2.0, 2, 2);
    const double e1 = std::exp(-1.0);
    const double eq = std::exp(-0.25);
    EXPECT_NEAR(out.at(2, 0).red, 1.0 / (1.0 + 2 * eq + 2 * e1), kExact);
    EXPECT_NEAR(out.at(1, 0).red, eq / (1.0 + 2 * eq + 2 * e1), kExact);
    EXPECT_NEAR(out.at(0, 0).red, e1 / (1.0 + 2 * eq + 2 * e1), kExact);
    EXPECT_NEAR(out.at(2, 0).green, 0.5, kExact);
    EXPECT_NEAR(out.at(2, 0).alpha, 0.25, kExact);
    EXPECT_NEAR(BlurWeight(1.0), 0.36787944117144233, kExact);
}

} // namespace
} // namespace shader_reference
