// Whole frames through the simulated host at the three depths, compared with the CPU model of the
// pipeline in pipeline_reference.cpp. The worlds are small (16 x 12) so that every case stays quick.
//
// Tolerances, all in the output's own units. The GPU (Mesa llvmpipe) computes in single precision:
// texture coordinates, bilinear weights, the blur's weights and sums. The model computes in double.
// - 8 bits: 1. A single-precision difference can move a value across a rounding boundary of the
//   conversion to 0..255 and nothing more.
// - 16 bits: 2. Same reasoning at 65535 steps per unit, where a few ulps of a value near 1 reach about
//   one step; 2 leaves room for the bilinear weights, which llvmpipe also forms in single precision.
// - float: 4e-6, some thirty single-precision ulps of values up to 1.5: the blur sums up to 2 x 11 + 1
//   weighted taps, each with its own rounding.
// Un-multiplied results divide by the largest colour, which scales the error by full scale / largest;
// the comparison widens the tolerance by that factor (render_test_support.cpp).
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <glbinding/AbstractFunction.h>
#include <glbinding/Binding.h>
#include <glbinding/CallbackMask.h>
#include <glbinding/FunctionCall.h>
#include <glbinding/callbacks.h>
#include <gtest/gtest.h>

#include "pipeline_reference.h"
#include "render_test_support.h"
#include "shared_host_suite.h"
#include "testhost/host.h"

namespace {

using pipeline_reference::Depth;
using pipeline_reference::Frame;
using pipeline_reference::Image;

double Tolerance(Depth depth) {
    switch (depth) {
    case Depth::k8:
        return 1.0;
    case Depth::k16:
        return 2.0;
    case Depth::kFloat:
        return 4e-6;
    }
    return 0.0;
}

const char* DepthName(Depth depth) {
    return depth == Depth::k8 ? "8-bit" : depth == Depth::k16 ? "16-bit" : "float";
}

// One case: the parameters (as the host stores them) and the geometry of the two worlds.
struct PixelCase {
    const char* name;
    int32_t channels = 1;
    double position = 0.0;
    double rotationDegrees = 0.0;
    double scalePercent = 100.0;
    double blur = 0.0;
    bool unmult = false;
    bool repeatEdges = true;
    int32_t inputWidth = 16, inputHeight = 12, inputX = 0, inputY = 0;
    int32_t outputWidth = 16, outputHeight = 12, outputX = 0, outputY = 0;
    int32_t downsampleDen = 1;
    int32_t rowGapBytes = 0;
    // A float world's gap is whole 4-byte channels; cases with other gaps run at 8 and 16 bits only.
    bool floatToo = true;
};

std::vector<PixelCase> Cases() {
    std::vector<PixelCase> cases;
    auto add = [&](PixelCase c) { cases.push_back(c); };
    add({"identity"});
    {
        PixelCase c{"red and blue moved by 2 pixels"};
        c.channels = 1, c.position = 2.0;
        add(c);
    }
    {
        PixelCase c{"red and green moved by -3 pixels"};
        c.channels = 2, c.position = -3.0;
        add(c);
    }
    {
        PixelCase c{"green and blue moved by 1.5 pixels"};
        c.channels = 3, c.position = 1.5;
        add(c);
    }
    {
        PixelCase c{"rotation by 30 degrees"};
        c.rotationDegrees = 30.0, c.position = 0.5;
        add(c);
    }
    {
        PixelCase c{"negative scale mirrors through the centre"};
        c.scalePercent = -100.0, c.channels = 3;
        add(c);
    }
    {
        PixelCase c{"scale 150 with edges off"};
        c.scalePercent = 150.0, c.repeatEdges = false, c.channels = 2;
        add(c);
    }
    {
        PixelCase c{"blur 3"};
        c.blur = 3.0, c.position = 1.0;
        add(c);
    }
    {
        PixelCase c{"unmult"};
        c.unmult = true, c.position = 1.0, c.channels = 2;
        add(c);
    }
    {
        PixelCase c{"edges off: beyond the input reads transparent black"};
        c.repeatEdges = false, c.position = 4.0;
        add(c);
    }
    {
        PixelCase c{"edges on: beyond the input repeats mirrored"};
        c.repeatEdges = true, c.position = 4.0;
        add(c);
    }
    {
        PixelCase c{"smaller input placed at its origin"};
        c.inputWidth = 8, c.inputHeight = 6, c.inputX = 5, c.inputY = 3;
        c.outputX = 1, c.outputY = 1;
        c.position = 1.0;
        add(c);
    }
    {
        PixelCase c{"smaller input, blurred into the cleared surround"};
        c.inputWidth = 10, c.inputHeight = 8, c.inputX = 3, c.inputY = 2;
        c.blur = 2.0, c.channels = 3, c.unmult = true;
        add(c);
    }
    {
        PixelCase c{"downsample 1/2 halves position and blur"};
        c.downsampleDen = 2, c.position = 4.0, c.blur = 4.0, c.rotationDegrees = -20.0;
        add(c);
    }
    {
        PixelCase c{"row gaps in both worlds"};
        c.rowGapBytes = 48, c.position = 2.0, c.unmult = true;
        add(c);
    }
    // Gaps that are not a whole number of pixels at 16 bits (half and one and a half pixels).
    for (const int32_t gap : {4, 12}) {
        PixelCase c{gap == 4 ? "row gaps of 4 bytes" : "row gaps of 12 bytes"};
        c.rowGapBytes = gap, c.position = 1.0, c.channels = 3;
        add(c);
    }
    // Gaps that are not a whole number of pixels at 8 bits either (half and one and a half pixels), the
    // second one also through the un-multiply.
    for (const int32_t gap : {2, 6}) {
        PixelCase c{gap == 2 ? "row gaps of 2 bytes" : "row gaps of 6 bytes, un-multiplied"};
        c.rowGapBytes = gap, c.position = 1.0, c.channels = 2, c.unmult = gap == 6, c.floatToo = false;
        add(c);
    }
    return cases;
}

// Whether this binary sees the module's OpenGL calls (see the CMake definition).
constexpr bool kDrawsCounted = TARNVELL_GLBINDING_SHARED_WITH_MODULE != 0;

// The effect's draws so far. The module calls OpenGL through the same glbinding library as this test;
// each time the effect selects its binding state, counting is switched on there.
std::atomic<int> gDraws{0};

void CountDraws() {
    static const bool installed = [] {
        glbinding::setAfterCallback([](const glbinding::FunctionCall& call) {
            if (call.function == &glbinding::Binding::DrawArrays) {
                ++gDraws;
            }
        });
        glbinding::Binding::addContextSwitchCallback([](glbinding::ContextHandle) {
            glbinding::Binding::DrawArrays.addCallbackMask(glbinding::CallbackMask::After);
        });
        return true;
    }();
    (void)installed;
}

class SmartRenderPixelsTest : public render_test::SharedHostSuite<::testing::TestWithParam<Depth>> {};

TEST_P(SmartRenderPixelsTest, OutputMatchesTheModelOfThePipeline) {
    const Depth depth = GetParam();
    CountDraws();
    for (const PixelCase& c : Cases()) {
        if (depth == Depth::kFloat && !c.floatToo) {
            continue;
        }
        SCOPED_TRACE(std::string(DepthName(depth)) + ", " + c.name);
        Frame frame;
        frame.depth = depth;
        frame.input = render_test::MakePattern(c.inputWidth, c.inputHeight, depth);
        frame.inputOriginX = c.inputX;
        frame.inputOriginY = c.inputY;
        frame.outputWidth = c.outputWidth;
        frame.outputHeight = c.outputHeight;
        frame.outputOriginX = c.outputX;
        frame.outputOriginY = c.outputY;
        frame.downsampleDen = static_cast<uint32_t>(c.downsampleDen);
        frame.channels = c.channels;
        frame.position = c.position;
        frame.rotationFixed = static_cast<int32_t>(c.rotationDegrees * 65536.0);
        frame.scalePercent = c.scalePercent;
        frame.blur = c.blur;
        frame.unmult = c.unmult;
        frame.repeatEdges = c.repeatEdges;

        testhost::WorldShape inputShape{c.inputWidth,  c.inputHeight, render_test::HostDepth(depth),
                                        c.rowGapBytes, c.inputX,      c.inputY};
        testhost::WorldShape outputShape{c.outputWidth, c.outputHeight, render_test::HostDepth(depth),
                                         c.rowGapBytes, c.outputX,      c.outputY};
        testhost::GuardedWorld input(inputShape), output(outputShape);
        render_test::WriteWorld(frame.input, input);
        output.Fill(7, 7, 7, 7); // every output pixel must be written
        const Image inputBefore = render_test::ReadWorld(input);

        render_test::SetParameters(*host, frame);
        testhost::RenderCall call{&input, &output};
        const int drawsBefore = gDraws;
        ASSERT_EQ(host->SmartRender(call), 0);
        // The channel pass, and the two blur passes only when there is a blur: at radius 0 they would
        // change no pixel, only cost two passes.
        if (kDrawsCounted) {
            EXPECT_EQ(gDraws - drawsBefore, c.blur > 0.0 ? 3 : 1);
        }

        const Image expected = pipeline_reference::RenderFrame(frame);
        const Image got = render_test::ReadWorld(output);
        std::string where;
        const double worst =
            render_test::WorstRelativeError(got, expected, Tolerance(depth), c.unmult, depth, where);
        EXPECT_LE(worst, 1.0) << where;
        // The input is left as it was, and nothing outside either world's pixels was written.
        const Image inputAfter = render_test::ReadWorld(input);
        EXPECT_EQ(render_test::WorstRelativeError(inputAfter, inputBefore, 1e-30, false, depth, where), 0.0)
            << where;
        const std::vector<std::string> problems = host->CheckIntegrity();
        EXPECT_TRUE(problems.empty()) << problems.front();
        EXPECT_TRUE(host->OutstandingSuites().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, SmartRenderPixelsTest,
                         ::testing::Values(Depth::k8, Depth::k16, Depth::kFloat),
                         [](const ::testing::TestParamInfo<Depth>& param) {
                             return std::string(param.param == Depth::k8    ? "EightBit"
                                                : param.param == Depth::k16 ? "SixteenBit"
                                                                            : "Float");
                         });

} // namespace
