// The channel pass on a real context, pixel by pixel against the CPU model: which colour moves where,
// the turn, scale and offset, the alpha weighting, the 16-bit correction and the vertex transform.
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "tests/shaders/gl_test_context.h"

namespace shader_gl_test {
namespace {

using namespace gl;
using shader_reference::Image;
using shader_reference::Texel;
using shader_reference::Wrap;

// Exact-texel results (every sample on a texel centre) only go through single-precision products.
constexpr double kProductTolerance = 2e-6;
// Where samples fall between texel centres, llvmpipe filters float textures in single precision and
// works out the coordinates (sin, cos, the turn) in single precision too; its worst difference from the
// double-precision model is about 1.5e-6. Neighbouring texels here differ by 1/10 or more, so a sample
// misplaced by a hundredth of a texel already exceeds this bound.
constexpr double kFilterTolerance = 1e-4;

const float kMultiplier16 = 65535.0f / 32768.0f;
const float kQuarterTurn = static_cast<float>(3.14159265358979323846 / 2.0);

// Every texel differs from its neighbours in a different way per channel: red grows along x only, green
// along y only, blue in a pattern of both, and alpha is never 0 so that every colour shows.
Image DistinctTexels(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.at(x, y) = Texel{0.5 + 0.125 * ((x * 3 + y * 5) % 5), (x + 1.0) / width, (y + 1.0) / height,
                                   ((x * 5 + y * 3) % 7) / 6.0};
        }
    }
    return image;
}

class ChannelPassTest : public RenderContextTest {
  protected:
    // Draws the pass over a target of the input's size with the identity transform and compares every
    // pixel with the model.
    void ExpectMatchesModel(const char* what, const Image& input, Wrap wrap, const ChannelUniforms& uniforms,
                            double tolerance) {
        TarnvellGL::RebuildRenderTargets(renderData(), static_cast<uint16_t>(input.width),
                                         static_cast<uint16_t>(input.height));
        const auto texture = UploadImage(input, wrap);
        RunChannelPass(renderData(), texture->id(), uniforms, glm::mat4(1.0f));
        ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR) << what;
        const Image got = ReadFramebuffer(renderData().framebuffers[0], input.width, input.height);
        ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR) << what;
        const Image expected = shader_reference::ChannelPass(input, wrap, input.width, input.height,
                                                             AsReferenceParams(uniforms));
        std::string where;
        EXPECT_LE(MaxDifference(got, expected, &where), tolerance) << what << ", worst " << where;
    }
};

TEST_F(ChannelPassTest, IdentityWritesEachTexelsColoursTimesItsAlpha) {
    // Checked straight against the texel, not the model: (1/m, red a m, green a m, blue a m).
    const Image input = DistinctTexels(6, 4);
    const auto texture = UploadImage(input, Wrap::MirroredRepeat);
    TarnvellGL::RebuildRenderTargets(renderData(), 6, 4);
    for (const float m : {1.0f, kMultiplier16}) {
        for (const int mode : {1, 2, 3}) {
            ChannelUniforms uniforms;
            uniforms.aspect = 4.0f / 6.0f;
            uniforms.multiplier = m;
            uniforms.mode = mode;
            RunChannelPass(renderData(), texture->id(), uniforms, glm::mat4(1.0f));
            const Image got = ReadFramebuffer(renderData().framebuffers[0], 6, 4);
            ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR);
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 6; ++x) {
                    const Texel& in = input.at(x, y);
                    const Texel& out = got.at(x, y);
                    SCOPED_TRACE("m " + std::to_string(m) + " mode " + std::to_string(mode) + " at (" +
                                 std::to_string(x) + ", " + std::to_string(y) + ")");
                    EXPECT_NEAR(out.alpha, 1.0f / m, kProductTolerance);
                    EXPECT_NEAR(out.red, in.red * in.alpha * m, kProductTolerance);
                    EXPECT_NEAR(out.green, in.green * in.alpha * m, kProductTolerance);
                    EXPECT_NEAR(out.blue, in.blue * in.alpha * m, kProductTolerance);
                }
            }
        }
    }
}

TEST_F(ChannelPassTest, TransparentTexelsGiveNoColour) {
    // Bright colours under alpha 0 in a checker: whatever moves onto a texel centre of those takes 0.
    Image input(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            input.at(x, y) = (x + y) % 2 == 0 ? Texel{0.0, 1.0, 1.0, 1.0} : Texel{1.0, 0.5, 0.25, 0.75};
        }
    }
    const auto texture = UploadImage(input, Wrap::MirroredRepeat);
    TarnvellGL::RebuildRenderTargets(renderData(), 4, 4);
    // Offset by one whole texel: plus samples the right neighbour, minus the left one, both transparent
    // where the fragment's own texel is opaque.
    ChannelUniforms uniforms;
    uniforms.mode = 1;
    uniforms.posX = 0.25f;
    RunChannelPass(renderData(), texture->id(), uniforms, glm::mat4(1.0f));
    const Image got = ReadFramebuffer(renderData().framebuffers[0], 4, 4);
    ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool ownTexelOpaque = (x + y) % 2 == 1;
            const Texel& out = got.at(x, y);
            SCOPED_TRACE("at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
            EXPECT_NEAR(out.alpha, 1.0, kProductTolerance);
            EXPECT_NEAR(out.green, ownTexelOpaque ? 0.25 : 0.0, kProductTolerance);
            // The moved colours come from the neighbours; at the mirrored edge a neighbour is the texel
            // itself (x = 3 plus, x = 0 minus).
            const bool plusOpaque = x == 3 ? ownTexelOpaque : !ownTexelOpaque;
            const bool minusOpaque = x == 0 ? ownTexelOpaque : !ownTexelOpaque;
            EXPECT_NEAR(out.red, plusOpaque ? 0.5 : 0.0, kProductTolerance);
            EXPECT_NEAR(out.blue, minusOpaque ? 0.75 : 0.0, kProductTolerance);
        }
    }
}

struct ChannelCase {
    const char* what;
    int width;
    int height;
    Wrap wrap;
    ChannelUniforms uniforms;
};

ChannelUniforms Uniforms(int mode, float posX, float posY, float rot, float scale, float aspect) {
    ChannelUniforms u;
    u.mode = mode;
    u.posX = posX;
    u.posY = posY;
    u.rot = rot;
    u.scale = scale;
    u.aspect = aspect;
    return u;
}

TEST_F(ChannelPassTest, MovesTheColoursOfEachModeWhereTheModelSays) {
    const ChannelCase cases[] = {
        // Whole-texel offsets: red moves with plus (mode 1, 2) or blue does (mode 3); the other moved
        // colour goes the opposite way; any mode but 1 and 2 acts as 3.
        {"mode 1, offset", 8, 8, Wrap::MirroredRepeat, Uniforms(1, 0.125f, -0.25f, 0.0f, 1.0f, 1.0f)},
        {"mode 2, offset", 8, 8, Wrap::MirroredRepeat, Uniforms(2, 0.125f, -0.25f, 0.0f, 1.0f, 1.0f)},
        {"mode 3, offset", 8, 8, Wrap::MirroredRepeat, Uniforms(3, 0.125f, -0.25f, 0.0f, 1.0f, 1.0f)},
        {"mode 0, offset", 8, 8, Wrap::MirroredRepeat, Uniforms(0, 0.125f, -0.25f, 0.0f, 1.0f, 1.0f)},
        {"mode 7, offset", 8, 8, Wrap::MirroredRepeat, Uniforms(7, 0.125f, -0.25f, 0.0f, 1.0f, 1.0f)},
        {"mode -1, offset", 8, 8, Wrap::MirroredRepeat, Uniforms(-1, 0.125f, -0.25f, 0.0f, 1.0f, 1.0f)},
        {"fractional offset", 8, 8, Wrap::MirroredRepeat, Uniforms(1, 0.03f, 0.07f, 0.0f, 1.0f, 1.0f)},
        // Turns: a wrong sign or axis moves red (x gradient) and green (y gradient) the wrong way.
        {"quarter turn, mode 1", 8, 8, Wrap::MirroredRepeat,
         Uniforms(1, 0.0f, 0.0f, kQuarterTurn, 1.0f, 1.0f)},
        {"quarter turn, mode 3", 8, 8, Wrap::MirroredRepeat,
         Uniforms(3, 0.0f, 0.0f, kQuarterTurn, 1.0f, 1.0f)},
        {"quarter turn, wide image", 8, 4, Wrap::MirroredRepeat,
         Uniforms(2, 0.0f, 0.0f, kQuarterTurn, 1.0f, 0.5f)},
        {"quarter turn, tall image", 4, 8, Wrap::MirroredRepeat,
         Uniforms(1, 0.0f, 0.0f, kQuarterTurn, 1.0f, 2.0f)},
        {"small turn, wide image", 10, 6, Wrap::MirroredRepeat, Uniforms(3, 0.0f, 0.0f, 0.3f, 1.0f, 0.6f)},
        // Scales about the centre, and the reciprocal for the minus colour.
        {"scale 2", 8, 8, Wrap::MirroredRepeat, Uniforms(1, 0.0f, 0.0f, 0.0f, 2.0f, 1.0f)},
        {"scale 0.5", 8, 8, Wrap::MirroredRepeat, Uniforms(2, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f)},
        {"scale -1 mirrors through the centre", 8, 8, Wrap::MirroredRepeat,
         Uniforms(3, 0.0f, 0.0f, 0.0f, -1.0f, 1.0f)},
        {"turn, scale and offset", 10, 6, Wrap::MirroredRepeat, Uniforms(1, 0.05f, -0.1f, -0.7f, 1.5f, 0.6f)},
        // Transparent black beyond the edges when edge pixels are not repeated.
        {"border, offset", 8, 8, Wrap::ClampToBorder, Uniforms(1, 0.25f, 0.125f, 0.0f, 1.0f, 1.0f)},
        {"border, scale 2", 8, 8, Wrap::ClampToBorder, Uniforms(3, 0.0f, 0.0f, 0.0f, 2.0f, 1.0f)},
        {"border, turn of a wide image", 8, 4, Wrap::ClampToBorder,
         Uniforms(2, 0.0f, 0.0f, kQuarterTurn, 1.0f, 0.5f)},
        // Scale 0: plus collapses to the centre plus the offset, and minus likewise (no reciprocal).
        {"scale 0", 8, 8, Wrap::MirroredRepeat, Uniforms(1, 0.1f, 0.0f, 0.0f, 0.0f, 1.0f)},
    };
    const Image square = DistinctTexels(8, 8);
    for (const ChannelCase& c : cases) {
        const Image input = (c.width == 8 && c.height == 8) ? square : DistinctTexels(c.width, c.height);
        ExpectMatchesModel(c.what, input, c.wrap, c.uniforms, kFilterTolerance);
    }
}

TEST_F(ChannelPassTest, QuarterTurnLandsOnKnownTexels) {
    // Hand-worked, without the model: on a square image a quarter turn makes the plus colour (red, mode 1)
    // at pixel (x, y) sample texel (y, 7 - x) and the minus colour (blue) texel (7 - y, x).
    const Image input = DistinctTexels(8, 8);
    const auto texture = UploadImage(input, Wrap::MirroredRepeat);
    TarnvellGL::RebuildRenderTargets(renderData(), 8, 8);
    RunChannelPass(renderData(), texture->id(), Uniforms(1, 0.0f, 0.0f, kQuarterTurn, 1.0f, 1.0f),
                   glm::mat4(1.0f));
    const Image got = ReadFramebuffer(renderData().framebuffers[0], 8, 8);
    ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const Texel& plus = input.at(y, 7 - x);
            const Texel& minus = input.at(7 - y, x);
            SCOPED_TRACE("at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
            EXPECT_NEAR(got.at(x, y).red, plus.red * plus.alpha, kFilterTolerance);
            EXPECT_NEAR(got.at(x, y).blue, minus.blue * minus.alpha, kFilterTolerance);
            EXPECT_NEAR(got.at(x, y).green, input.at(x, y).green * input.at(x, y).alpha, kFilterTolerance);
        }
    }
}

TEST_F(ChannelPassTest, TransformPlacesTheInputAtItsOwnSizeAndPlace) {
    // A 4 x 2 input with origin (1, 2) inside an 8 x 6 output with origin (0, 0): the matrix built as the
    // render passes build it must put input texel (i, j) on target pixel (1 + i, 2 + j) and leave every
    // other pixel cleared.
    const Image input = DistinctTexels(4, 2);
    const int outWidth = 8;
    const int outHeight = 6;
    const float sx = static_cast<float>(4.0 / outWidth);
    const float sy = static_cast<float>(2.0 / outHeight);
    const float twoTx = static_cast<float>(2.0 * (1.0 / outWidth / sx));
    const float twoTy = static_cast<float>(2.0 * (2.0 / outHeight / sy));
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(-1.0f, -1.0f, 0.0f));
    m = m * glm::scale(glm::mat4(1.0f), glm::vec3(sx, sy, 1.0f));
    m = m * glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, 0.0f));
    m = m * glm::translate(glm::mat4(1.0f), glm::vec3(twoTx, twoTy, 0.0f));

    const auto texture = UploadImage(input, Wrap::ClampToBorder);
    TarnvellGL::RebuildRenderTargets(renderData(), outWidth, outHeight);
    ChannelUniforms uniforms;
    uniforms.aspect = 0.5f;
    RunChannelPass(renderData(), texture->id(), uniforms, m);
    const Image got = ReadFramebuffer(renderData().framebuffers[0], outWidth, outHeight);
    ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR);
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 2 && y < 4;
            const Texel expected = inside
                                       ? Texel{1.0, input.at(x - 1, y - 2).red * input.at(x - 1, y - 2).alpha,
                                               input.at(x - 1, y - 2).green * input.at(x - 1, y - 2).alpha,
                                               input.at(x - 1, y - 2).blue * input.at(x - 1, y - 2).alpha}
                                       : Texel{};
            const Texel& out = got.at(x, y);
            SCOPED_TRACE("at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
            EXPECT_NEAR(out.alpha, expected.alpha, kProductTolerance);
            EXPECT_NEAR(out.red, expected.red, kProductTolerance);
            EXPECT_NEAR(out.green, expected.green, kProductTolerance);
            EXPECT_NEAR(out.blue, expected.blue, kProductTolerance);
        }
    }
}

} // namespace
} // namespace shader_gl_test
