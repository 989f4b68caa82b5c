// How a render ends when the host, the platform or OpenGL lets it down: the error the host gets back, what
// the render did and did not touch (no OpenGL work after a failed intake, the host's context put back,
// every suite and handle given back, the worlds' guards intact), and that the thread renders again
// afterwards, untroubled by what went wrong before.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gl_error_injection.h"
#include "host_own_context.h"
#include "platform_controls.h"
#include "shared_host_suite.h"
#include "testhost/host.h"

namespace {

namespace calls = testhost::calls;
using test_support::ProvokedGLError;
using testhost::PixelDepth;

constexpr int32_t kParamCount = 13;
constexpr int32_t kDisplayErrorFlag = 0x100;
constexpr int32_t kBlurParam = 5;

testhost::Fault MakeFault(const char* call, hostapi::HostError error,
                          std::optional<int32_t> index = std::nullopt, int times = 0, int skip = 0) {
    testhost::Fault fault;
    fault.call = call;
    fault.error = error;
    fault.index = index;
    fault.times = times;
    fault.skip = skip;
    return fault;
}

// Raises an OpenGL error right after the effect's next call of that function, or after a later call
// with `callsToPass` calls of it going by first.
std::function<void()> ErrorAfter(glbinding::AbstractFunction& function, ProvokedGLError error,
                                 int callsToPass = 0) {
    return [&function, error, callsToPass] {
        test_support::RaiseGLErrorAfterNextCall(function, error, callsToPass);
    };
}

class SmartRenderFailuresTest : public render_test::SharedHostSuite<::testing::Test> {
  protected:
    void SetUp() override {
        host->ClearFaults();
        host->ClearCalls();
        host->ClearViolations();
        host->SetPixelFormatOverride(std::nullopt);
        host->SetAbortAnswer(0);
        host->SetCheckboxValue(7, 0); // Unmult off unless a case wants it
        host->SetFloatValue(kBlurParam, 0.0);
        PlatformTest_Reset();
        test_support::DisarmGLError();
    }
    void TearDown() override {
        host->ClearFaults();
        PlatformTest_Reset();
        test_support::DisarmGLError();
    }

    // The input's colour, opaque, in host units: (alpha, red, green, blue).
    static std::vector<double> InputColour(PixelDepth depth) {
        switch (depth) {
        case PixelDepth::k8:
            return {255, 200, 100, 50};
        case PixelDepth::k16:
            return {32768, 25600, 12800, 6400};
        case PixelDepth::kFloat:
            return {1.0, 0.8, 0.4, 0.2};
        }
        return {};
    }

    // A render of a fresh 16 x 12 input of one opaque colour into the output given (or a fresh one).
    static hostapi::HostError Render(PixelDepth depth, testhost::GuardedWorld* output = nullptr) {
        testhost::GuardedWorld input(16, 12, depth), ownOutput(16, 12, depth);
        const std::vector<double> colour = InputColour(depth);
        input.Fill(colour[0], colour[1], colour[2], colour[3]);
        testhost::RenderCall call{&input, output != nullptr ? output : &ownOutput};
        return host->SmartRender(call);
    }

    // Pixel (x, y) as (alpha, red, green, blue) in host units.
    static std::array<double, 4> ChannelsAt(const testhost::GuardedWorld& world, int32_t x, int32_t y) {
        switch (world.Depth()) {
        case PixelDepth::k8: {
            const hostapi::HostPixel8& p = world.Pixel8(x, y);
            return {double(p.alpha), double(p.red), double(p.green), double(p.blue)};
        }
        case PixelDepth::k16: {
            const hostapi::HostPixel16& p = world.Pixel16(x, y);
            return {double(p.alpha), double(p.red), double(p.green), double(p.blue)};
        }
        case PixelDepth::kFloat: {
            const hostapi::HostPixelFloat& p = world.PixelFloat(x, y);
            return {p.alpha, p.red, p.green, p.blue};
        }
        }
        return {};
    }

    // The channel pass keeps an opaque colour that is the same everywhere as it is: each colour times an
    // alpha of 1. Only the edge pixels see the transparent border, through the nudge of an offset of 0
    // to 0.001 pixels, and with the blur on so do those whose blur taps reach it (up to the radius in
    // pixels, and one more for the taps' interpolation), so the inner pixels are compared: to the unit at
    // 8 and 16 bits (the conversion to integers rounds, and at 16 bits the alpha correction is exact only
    // to a few single-precision ulps), to 1e-6 in float (a weighted mean of equal values).
    static void ExpectRenderedFromTheInput(const testhost::GuardedWorld& output) {
        const std::vector<double> colour = InputColour(output.Depth());
        const double tolerance = output.Depth() == PixelDepth::kFloat ? 1e-6 : 1.0;
        const auto margin =
            1 + static_cast<int32_t>(std::ceil(host->ParamDef(kBlurParam).u.floatSlider.value));
        ASSERT_LT(2 * margin, output.Height()) << "no inner pixels to compare";
        for (int32_t y = margin; y < output.Height() - margin; ++y) {
            for (int32_t x = margin; x < output.Width() - margin; ++x) {
                const std::array<double, 4> got = ChannelsAt(output, x, y);
                for (size_t channel = 0; channel < got.size(); ++channel) {
                    ASSERT_NEAR(got[channel], colour[channel], tolerance)
                        << "pixel (" << x << ", " << y << ") channel " << channel;
                }
            }
        }
    }

    // Every channel of every pixel still holds the marker 7.
    static void ExpectMarkerEverywhere(const testhost::GuardedWorld& output) {
        for (int32_t y = 0; y < output.Height(); ++y) {
            for (int32_t x = 0; x < output.Width(); ++x) {
                const std::array<double, 4> got = ChannelsAt(output, x, y);
                for (size_t channel = 0; channel < got.size(); ++channel) {
                    ASSERT_EQ(got[channel], 7.0) << "pixel (" << x << ", " << y << ") channel " << channel;
                }
            }
        }
    }

    // ErrorAfter with the blur on, 2 pixels: the frame's draws are then the channel pass, the horizontal
    // blur and the vertical blur, in that order.
    static std::function<void()> ErrorAfterWithBlur(glbinding::AbstractFunction& function,
                                                    ProvokedGLError error, int callsToPass) {
        return [&function, error, callsToPass] {
            host->SetFloatValue(kBlurParam, 2.0);
            test_support::RaiseGLErrorAfterNextCall(function, error, callsToPass);
        };
    }

    static void ExpectHostRulesKept() {
        const std::vector<std::string> problems = host->CheckIntegrity();
        EXPECT_TRUE(problems.empty()) << problems.front();
        const std::vector<std::string> outstanding = host->OutstandingSuites();
        EXPECT_TRUE(outstanding.empty()) << outstanding.front();
        EXPECT_EQ(host->LiveHandleCount(), 0u);
    }
};

TEST_F(SmartRenderFailuresTest, MissingWorldSuiteIs13WithTheMessageAndNothingCheckedOut) {
    for (testhost::SuiteUnavailable how :
         {testhost::SuiteUnavailable::kError, testhost::SuiteUnavailable::kNullSuite}) {
        host->ClearCalls();
        host->OutData().outFlags = 0;
        host->MakeSuiteUnavailable("PF World Suite", 2, how);
        EXPECT_EQ(Render(PixelDepth::k8), 13);
        EXPECT_EQ(host->ReturnMessage(), "Not able to acquire the world suite.");
        EXPECT_EQ(host->OutData().outFlags & kDisplayErrorFlag, kDisplayErrorFlag);
        EXPECT_EQ(host->CountCalls(calls::kCheckoutLayerPixels), 0u);
        EXPECT_EQ(host->CountCalls(calls::kCheckoutParam), 0u);
        EXPECT_EQ(host->CountCalls(calls::kCheckinParam), 0u);
        EXPECT_EQ(host->SuiteReleaseCount("PF World Suite", 2), 0);
        ExpectHostRulesKept();
        host->ClearFaults();
    }
    host->OutData().outFlags = 0;
    EXPECT_EQ(Render(PixelDepth::k8), 0);
}

// A failed intake: later check-outs are skipped, all thirteen definitions go back, the first error is
// the result, and no OpenGL or WGL call is made: the host's own context is never touched.
TEST_F(SmartRenderFailuresTest, IntakeErrorsEndTheRenderBeforeAnyOpenGLWork) {
    struct Case {
        const char* name;
        std::vector<testhost::Fault> faults;
        hostapi::HostError result;
        size_t outputCheckouts;
        size_t paramCheckouts;
        bool basicSuite = true; // without one the render ends before it takes anything from the host
    };
    const std::vector<Case> cases = {
        {"input pixels", {MakeFault(calls::kCheckoutLayerPixels, 7)}, 7, 0, 0},
        {"output", {MakeFault(calls::kCheckoutOutput, 8)}, 8, 1, 0},
        {"Blur", {MakeFault(calls::kCheckoutParam, 9, 5)}, 9, 1, 6},
        {"first parameter", {MakeFault(calls::kCheckoutParam, 10, 0)}, 10, 1, 1},
        {"check-in", {MakeFault(calls::kCheckinParam, 11, std::nullopt, 1, 4)}, 11, 1, kParamCount},
        {"check-out before check-in",
         {MakeFault(calls::kCheckoutParam, 12, 12), MakeFault(calls::kCheckinParam, 13)},
         12,
         1,
         kParamCount},
        {"no basic suite", {}, 516, 0, 0, false},
    };
    test_support::HostOwnContext hostContext;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->ClearFaults();
        host->ClearCalls();
        for (const testhost::Fault& fault : c.faults) {
            host->InjectFault(fault);
        }
        host->SetBasicSuitePresent(c.basicSuite);
        PlatformTest_ResetCallCounts();
        EXPECT_EQ(Render(PixelDepth::k8), c.result);
        host->SetBasicSuitePresent(true);
        EXPECT_EQ(host->CountCalls(calls::kCheckoutLayerPixels), c.basicSuite ? 1u : 0u);
        EXPECT_EQ(host->CountCalls(calls::kCheckoutOutput), c.outputCheckouts);
        EXPECT_EQ(host->CountCalls(calls::kCheckoutParam), c.paramCheckouts);
        EXPECT_EQ(host->CountCalls(calls::kCheckinParam),
                  c.basicSuite ? static_cast<size_t>(kParamCount) : 0u);
        EXPECT_EQ(host->CountCalls(calls::kAbortCheck), 0u);
        EXPECT_EQ(host->CountCalls(calls::kGetPixelFormat), 0u);
        EXPECT_EQ(PlatformTest_CallCount("wglGetCurrentContext"), 0);
        EXPECT_EQ(PlatformTest_CallCount("wglMakeCurrent"), 0);
        EXPECT_TRUE(hostContext.IsCurrent());
        ExpectHostRulesKept();
    }
    // The probes above are live: a render that gets through its intake does make these calls. The calls
    // are counted only by the stand-in.
    TARNVELL_REQUIRE_STANDIN();
    host->ClearFaults();
    PlatformTest_ResetCallCounts();
    EXPECT_EQ(Render(PixelDepth::k8), 0);
    EXPECT_GT(PlatformTest_CallCount("wglGetCurrentContext"), 0);
    EXPECT_GT(PlatformTest_CallCount("wglMakeCurrent"), 0);
    EXPECT_TRUE(hostContext.IsCurrent());
}

// The checked-out parameters are 0, 1, ... up to the failing one, in order, at the command's time.
TEST_F(SmartRenderFailuresTest, ParametersAreCheckedOutInIndexOrderUntilTheFirstError) {
    host->FailCall(calls::kCheckoutParam, 9, 0, 5);
    EXPECT_EQ(Render(PixelDepth::k8), 9);
    const std::vector<testhost::CallRecord> checkouts = host->Recorder().CallsNamed(calls::kCheckoutParam);
    ASSERT_EQ(checkouts.size(), 6u);
    for (size_t i = 0; i < checkouts.size(); ++i) {
        EXPECT_EQ(checkouts[i].index, static_cast<int32_t>(i));
        EXPECT_EQ(checkouts[i].text, ""); // no complaint about the time
    }
}

// A host that answers success without a world, or with an output too large for a render target, gets
// error 4 before any OpenGL work, and nothing of its memory is touched.
TEST_F(SmartRenderFailuresTest, MissingWorldsAndOversizedOutputAreRefusedBeforeOpenGLWork) {
    testhost::GuardedWorld input(16, 12, PixelDepth::k8), output(16, 12, PixelDepth::k8);
    testhost::GuardedWorld wide(65536, 1, PixelDepth::k8), tall(1, 65536, PixelDepth::k8);
    struct Case {
        const char* name;
        testhost::GuardedWorld* input;
        testhost::GuardedWorld* output;
    };
    const Case cases[] = {{"no input", nullptr, &output},
                          {"no output", &input, nullptr},
                          {"output 65536 wide", &input, &wide},
                          {"output 65536 tall", &input, &tall}};
    test_support::HostOwnContext hostContext;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->ClearCalls();
        PlatformTest_ResetCallCounts();
        testhost::RenderCall call{c.input, c.output};
        EXPECT_EQ(host->SmartRender(call), 4);
        EXPECT_EQ(host->CountCalls(calls::kCheckinParam), static_cast<size_t>(kParamCount));
        EXPECT_EQ(PlatformTest_CallCount("wglMakeCurrent"), 0);
        EXPECT_EQ(host->CountCalls(calls::kGetPixelData8), 0u);
        EXPECT_TRUE(hostContext.IsCurrent());
        ExpectHostRulesKept();
    }
}

// Whether `printed` is one drain line: the error's name, the effect's source file (stem tarnvell) and the
// drain's line.
::testing::AssertionResult IsOneDrainLine(const std::string& printed, const std::string& error,
                                          int32_t line) {
    const std::string start = error + " | ";
    const std::string end = "tarnvell.cpp (" + std::to_string(line) + ")\n";
    if (printed.size() > start.size() + end.size() && printed.compare(0, start.size(), start) == 0 &&
        printed.compare(printed.size() - end.size(), end.size(), end) == 0 &&
        printed.find('\n') == printed.size() - 1) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "printed:\n"
                                         << printed << "wanted one line: " << start << "... " << end;
}

// Failures inside the OpenGL work: the host gets the error, the host's context is current again, every
// handle and suite is given back, and the next render on the thread succeeds with the right picture.
TEST_F(SmartRenderFailuresTest, HostFailuresDuringTheRenderAreReportedAndCleanedUp) {
    struct Case {
        const char* name;
        PixelDepth depth;
        std::function<void()> arrange;
        hostapi::HostError result;
        bool forcedThroughStandIn = false;       // the failure is forced through the stand-in's controls
        bool forcedThroughSharedBinding = false; // an OpenGL error raised through gl_error_injection.h
        bool outputLeftAsItWas = false;
        const char* printedError = nullptr; // the one line the drains print: this error ...
        int32_t printedAtLine = 0;          // ... under this drain's line
    };
    using glbinding::Binding;
    const std::vector<Case> cases = {
        {"unknown pixel format", PixelDepth::k8, [] { host->SetPixelFormatOverride(0x12345678u); }, 516},
        {"pixel format error", PixelDepth::k16, [] { host->FailCall(calls::kGetPixelFormat, 21); }, 21},
        {"no 8-bit pixel address", PixelDepth::k8, [] { host->FailCall(calls::kGetPixelData8, 22); }, 4},
        {"no 16-bit address for the read-back", PixelDepth::k16,
         [] { host->InjectFault(MakeFault(calls::kGetPixelData16, 22, std::nullopt, 0, 1)); }, 4},
        {"no handle", PixelDepth::k8, [] { host->FailCall(calls::kNewHandle, 4); }, 4},
        {"handle without an address", PixelDepth::k16, [] { host->FailCall(calls::kLockHandle, 4); }, 4},
        {"no handle suite", PixelDepth::k8, [] { host->MakeSuiteUnavailable("PF Handle Suite", 2); }, 516},
        {"float upload iteration error", PixelDepth::kFloat,
         [] { host->FailCall(calls::kIterateFloat, 23, 1); }, 23},
        {"float read-back iteration error", PixelDepth::kFloat,
         [] { host->InjectFault(MakeFault(calls::kIterateFloat, 24, std::nullopt, 1, 1)); }, 24},
        {"no float iteration suite", PixelDepth::kFloat,
         [] {
             host->MakeSuiteUnavailable("PF iterateFloat Suite", 1, testhost::SuiteUnavailable::kNullSuite);
         },
         516},
        {"no iterate suite for the un-multiply", PixelDepth::k8,
         [] {
             host->SetCheckboxValue(7, 1);
             host->MakeSuiteUnavailable("AEGP Iterate Suite", 1);
         },
         516},
        // Nothing is current after the failure, so the render's OpenGL calls reach no context, least of
        // all the host's, and its first pass finds no complete target.
        {"the thread's context cannot be made current", PixelDepth::k8,
         [] { PlatformTest_FailCall("wglMakeCurrent", PlatformFailOnce); }, 4, true},
        // OpenGL errors, raised in the render's context right after one of its calls. Any error at the
        // read-back ends the frame: the read has not filled the buffer, so the output is left as it was.
        {"out of memory at the 8-bit read-back", PixelDepth::k8,
         ErrorAfter(Binding::ReadPixels, ProvokedGLError::kOutOfMemory), 4, false, true, true,
         "OUT_OF_MEMORY", 790},
        {"an error at the 16-bit read-back", PixelDepth::k16,
         ErrorAfter(Binding::ReadPixels, ProvokedGLError::kInvalidEnum), 4, false, true, true, "INVALID_ENUM",
         790},
        {"out of memory at the float read-back", PixelDepth::kFloat,
         ErrorAfter(Binding::ReadPixels, ProvokedGLError::kOutOfMemory), 4, false, true, true,
         "OUT_OF_MEMORY", 790},
        {"an error at the read-back after the blur", PixelDepth::k8,
         ErrorAfterWithBlur(Binding::ReadPixels, ProvokedGLError::kInvalidEnum, 0), 4, false, true, true,
         "INVALID_ENUM", 790},
        // In a pass only an out-of-memory ends the frame (a target OpenGL could not allocate holds no
        // picture); any other error is printed under the pass's own line and the frame goes on to the
        // right picture.
        {"out of memory in the channel pass", PixelDepth::k8,
         ErrorAfter(Binding::DrawArrays, ProvokedGLError::kOutOfMemory), 4, false, true, true,
         "OUT_OF_MEMORY", 711},
        {"another error in the channel pass", PixelDepth::k16,
         ErrorAfter(Binding::DrawArrays, ProvokedGLError::kInvalidEnum), 0, false, true, false,
         "INVALID_ENUM", 711},
        {"out of memory in the horizontal blur pass", PixelDepth::k16,
         ErrorAfterWithBlur(Binding::DrawArrays, ProvokedGLError::kOutOfMemory, 1), 4, false, true, true,
         "OUT_OF_MEMORY", 732},
        {"another error in the horizontal blur pass", PixelDepth::kFloat,
         ErrorAfterWithBlur(Binding::DrawArrays, ProvokedGLError::kInvalidEnum, 1), 0, false, true, false,
         "INVALID_ENUM", 732},
        {"out of memory in the vertical blur pass", PixelDepth::kFloat,
         ErrorAfterWithBlur(Binding::DrawArrays, ProvokedGLError::kOutOfMemory, 2), 4, false, true, true,
         "OUT_OF_MEMORY", 751},
        {"another error in the vertical blur pass", PixelDepth::k8,
         ErrorAfterWithBlur(Binding::DrawArrays, ProvokedGLError::kInvalidEnum, 2), 0, false, true, false,
         "INVALID_ENUM", 751},
        // After the frame's last OpenGL calls the picture is in the output already; the error is only
        // printed, and cleared so that the next frame is not failed for it.
        {"an error after the frame's last OpenGL calls", PixelDepth::kFloat,
         ErrorAfter(Binding::Flush, ProvokedGLError::kInvalidEnum), 0, false, true, false, "INVALID_ENUM",
         800},
        // A host failure ends the frame after an OpenGL error (at the render targets' rebuild) and
        // before any drain: the error is cleared as the frame leaves its context.
        {"an OpenGL error pending when the host ends the frame", PixelDepth::k16,
         [] {
             test_support::RaiseGLErrorAfterNextCall(Binding::TexImage2D, ProvokedGLError::kOutOfMemory);
             host->FailCall(calls::kGetPixelFormat, 21);
         },
         21, false, true},
    };
    test_support::HostOwnContext hostContext;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.forcedThroughStandIn && !kPlatformControlsAvailable) ||
            (c.forcedThroughSharedBinding && !test_support::kGLErrorInjectionAvailable)) {
            continue;
        }
        SetUp();
        const int raisedBefore = test_support::RaisedGLErrorCount();
        c.arrange();
        testhost::GuardedWorld output(16, 12, c.depth);
        output.Fill(7, 7, 7, 7);
        testing::internal::CaptureStdout();
        const hostapi::HostError result = Render(c.depth, &output);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        if (c.printedError != nullptr) {
            EXPECT_TRUE(IsOneDrainLine(printed, c.printedError, c.printedAtLine));
        }
        if (c.forcedThroughSharedBinding) {
            EXPECT_EQ(test_support::RaisedGLErrorCount(), raisedBefore + 1) << "the error was raised";
        }
        // A frame that ran through ends with the abort check, whose answer (0) is its result.
        EXPECT_EQ(host->CountCalls(calls::kAbortCheck), c.result == 0 ? 1u : 0u);
        if (c.result == 0) {
            ExpectRenderedFromTheInput(output);
        }
        if (c.outputLeftAsItWas) {
            ExpectMarkerEverywhere(output);
        }
        EXPECT_TRUE(hostContext.IsCurrent());
        ExpectHostRulesKept();

        host->ClearFaults();
        host->SetPixelFormatOverride(std::nullopt);
        testhost::GuardedWorld next(16, 12, c.depth);
        EXPECT_EQ(Render(c.depth, &next), 0) << "the next render on the thread";
        // (With the un-multiply on, the colours are no longer the input's.)
        if (host->ParamDef(7).u.checkbox.value == 0) {
            ExpectRenderedFromTheInput(next);
        }
        EXPECT_TRUE(hostContext.IsCurrent());
    }
}

// The read-back has written the output before the un-multiply's suite is found missing.
TEST_F(SmartRenderFailuresTest, MissingIterateSuiteLeavesTheReadBackResult) {
    testhost::GuardedWorld output(16, 12, PixelDepth::k8);
    output.Fill(7, 7, 7, 7);
    host->SetCheckboxValue(7, 1);
    host->MakeSuiteUnavailable("AEGP Iterate Suite", 1);
    EXPECT_EQ(Render(PixelDepth::k8, &output), 516);
    EXPECT_EQ(output.Pixel8(4, 4).alpha, 255); // the channel pass writes every covered pixel opaque
}

TEST_F(SmartRenderFailuresTest, AbortAnswerIsTheResultOfACompleteRender) {
    testhost::GuardedWorld output(16, 12, PixelDepth::k16);
    output.Fill(7, 7, 7, 7);
    host->SetAbortAnswer(hostapi::kErrInterrupted);
    EXPECT_EQ(Render(PixelDepth::k16, &output), hostapi::kErrInterrupted);
    EXPECT_EQ(output.Pixel16(0, 0).alpha, 32768); // written by then
    EXPECT_EQ(host->CountCalls(calls::kAbortCheck), 1u);
}

TEST_F(SmartRenderFailuresTest, IterateSuiteIsAcquiredOnlyForTheUnmultiply) {
    const int64_t before = host->SuiteAcquireCount("AEGP Iterate Suite", 1);
    EXPECT_EQ(Render(PixelDepth::k8), 0);
    EXPECT_EQ(host->SuiteAcquireCount("AEGP Iterate Suite", 1), before);
    EXPECT_EQ(host->CountCalls(calls::kGenericIterate), 0u);

    host->SetCheckboxValue(7, 1);
    EXPECT_EQ(Render(PixelDepth::k8), 0);
    EXPECT_EQ(host->SuiteAcquireCount("AEGP Iterate Suite", 1), before + 1);
    const std::vector<testhost::CallRecord> iterations = host->Recorder().CallsNamed(calls::kGenericIterate);
    ASSERT_EQ(iterations.size(), 1u);
    EXPECT_EQ(iterations[0].index, 16); // one routine call per output column
    ExpectHostRulesKept();
}

// An input wider than the largest texture OpenGL can make (16384 on llvmpipe) never reaches the GPU: the
// frame ends with 4 instead of returning a picture drawn from an empty texture, and the output is left.
TEST_F(SmartRenderFailuresTest, InputThatNoTextureCanHoldEndsTheFrameWith4) {
    testhost::GuardedWorld input(16385, 2, PixelDepth::k8), output(16, 2, PixelDepth::k8);
    input.Fill(255, 255, 255, 255);
    output.Fill(7, 7, 7, 7);
    testhost::RenderCall call{&input, &output};
    testing::internal::CaptureStdout();
    const hostapi::HostError result = host->SmartRender(call);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 4);
    EXPECT_NE(printed.find("INVALID_VALUE | "), std::string::npos) << "the drain still prints\n" << printed;
    EXPECT_EQ(output.Pixel8(3, 1).alpha, 7);
    EXPECT_EQ(output.Pixel8(3, 1).red, 7);
    ExpectHostRulesKept();
}

// A thread whose context cannot be started gets 4; its next render starts the context again. The failed
// start is forced through the stand-in.
TEST_F(SmartRenderFailuresTest, FailedContextStartIsRetriedOnTheThreadsNextRender) {
    TARNVELL_REQUIRE_STANDIN();
    hostapi::HostError first = -1, second = -1;
    bool hostContextBack = false;
    std::thread renderThread([&] {
        test_support::HostOwnContext hostContext;
        PlatformTest_FailCall("wglCreateContextAttribsARB", PlatformFailOnce);
        first = Render(PixelDepth::k8);
        hostContextBack = hostContext.IsCurrent();
        second = Render(PixelDepth::k8);
    });
    renderThread.join();
    EXPECT_EQ(first, 4);
    EXPECT_TRUE(hostContextBack);
    EXPECT_EQ(second, 0);
    ExpectHostRulesKept();
}

} // namespace
