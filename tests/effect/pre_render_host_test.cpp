// Smart pre-render through the simulated host: what the effect asks of the input layer and what it
// reports as its own result, for plain, collapsed and adjustment layers, and how failures leave the
// host's output part.
#include <gtest/gtest.h>

#include <string>

#include "host_rect_compare.h"
#include "testhost/host.h"

using hostapi::HostRect;
namespace calls = testhost::calls;

namespace {

// The error the effect returns when a suite it needs cannot be had.
constexpr hostapi::HostError kUnsupported = 516;
constexpr const char* kPFInterfaceSuite = "AEGP PF Interface Suite";
constexpr const char* kLayerSuite = "AEGP Layer Suite";

class PreRenderHostTest : public ::testing::Test {
  protected:
    // One host, on the plug-in at TARNVELL_PLUGIN_PATH, serves every row of a table, so rows clear
    // calls and faults themselves.
    PreRenderHostTest() : host(TARNVELL_PLUGIN_PATH) {}

    // A request and input that differ in every edge, so each union shows which side won.
    static testhost::PreRenderCall MakeCall() {
        testhost::PreRenderCall call;
        call.request.rect = {20, 15, 200, 30};
        call.request.field = 2;
        call.request.channelMask = 0xE;
        call.request.preserveRgbOfZeroAlpha = 1;
        call.layerResult.resultRect = {10, 10, 50, 40};
        call.layerResult.maxResultRect = {0, 5, 60, 50};
        // The output starts empty, so by default the result is decided by the input and the
        // request alone.
        call.output.resultRect = {0, 0, 0, 0};
        call.output.maxResultRect = {0, 0, 0, 0};
        call.output.flags = 0;
        return call;
    }

    // Every output field is compared, solid and preRenderData included, so a failing pre-render
    // may write nothing there.
    void ExpectOutputUntouched(const testhost::PreRenderCall& call, const testhost::PreRenderCall& before) {
        EXPECT_EQ(call.output.resultRect, before.output.resultRect);
        EXPECT_EQ(call.output.maxResultRect, before.output.maxResultRect);
        EXPECT_EQ(call.output.flags, before.output.flags);
        EXPECT_EQ(call.output.solid, before.output.solid);
        EXPECT_EQ(call.output.preRenderData, before.output.preRenderData);
    }

    // Suites must all be released and the host must report no violation; the failure message shows
    // the first violation.
    void ExpectCleanHost() {
        EXPECT_TRUE(host.OutstandingSuites().empty()) << "every suite acquired is released";
        const std::vector<std::string> violations = host.CheckIntegrity();
        EXPECT_TRUE(violations.empty()) << violations.front();
    }

    testhost::Host host;
};

struct LayerCase {
    const char* what;
    uint32_t layerFlags;
    HostRect inputResult;
    HostRect inputMaxResult;
    HostRect outputResultBefore;
    HostRect outputMaxBefore;
    int16_t flagsBefore;
    HostRect expectedResult;
    HostRect expectedMax;
    int16_t expectedFlags;
};

// Rects read (left, top, right, bottom). Example, "plain layer unions into what the host put
// there": (-5,20,20,45) joined with input (10,10,50,40) gives (-5,10,50,45). For collapsed (0x80)
// and adjustment (0x200) layers the request (20,15,200,30) is joined in too, so the right edge
// becomes 200, and flags become 1 whatever they were. An input result with right not past left,
// such as (30,30,30,90), is not widened and leaves the flags as they were.
TEST_F(PreRenderHostTest, UnionsTheInputResultAndWidensCollapsedAndAdjustmentLayers) {
    // The request is (20, 15, 200, 30) in every row.
    const LayerCase cases[] = {
        {"plain layer, empty output",
         0,
         {10, 10, 50, 40},
         {0, 5, 60, 50},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         0,
         {10, 10, 50, 40},
         {0, 5, 60, 50},
         0},
        {"plain layer unions into what the host put there",
         0,
         {10, 10, 50, 40},
         {0, 5, 60, 50},
         {-5, 20, 20, 45},
         {-5, 20, 20, 45},
         6,
         {-5, 10, 50, 45},
         {-5, 5, 60, 50},
         6},
        {"bits next to the mask change nothing",
         0x100 | 0x40 | 0x400 | 0x1,
         {10, 10, 50, 40},
         {0, 5, 60, 50},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         0,
         {10, 10, 50, 40},
         {0, 5, 60, 50},
         0},
        {"collapsed layer takes in the request",
         0x80,
         {10, 10, 50, 40},
         {0, 5, 60, 50},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         6,
         {10, 10, 200, 40},
         {0, 5, 200, 50},
         1},
        {"adjustment layer takes in the request",
         0x200,
         {10, 10, 50, 40},
         {0, 5, 60, 50},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         0,
         {10, 10, 200, 40},
         {0, 5, 200, 50},
         1},
        {"both bits among others",
         0x280 | 0x1,
         {10, 10, 50, 40},
         {0, 5, 60, 50},
         {-50, -50, -40, -40},
         {0, 0, 0, 0},
         0,
         {-50, -50, 200, 40},
         {0, 5, 200, 50},
         1},
        {"adjustment layer with an empty input result is not widened",
         0x200,
         {30, 30, 30, 90},
         {0, 5, 60, 50},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         3,
         {30, 30, 30, 90},
         {0, 5, 60, 50},
         3},
        {"empty input result copied edge for edge into an empty output",
         0,
         {9, 7, 2, 1},
         {9, 7, 2, 1},
         {5, 5, 5, 5},
         {1, 1, 0, 0},
         0,
         {9, 7, 2, 1},
         {9, 7, 2, 1},
         0},
    };
    // Layer flags are set per row on the shared host; only the recorded calls are cleared between
    // rows.
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.what);
        host.ClearCalls();
        host.SetEffectLayerFlags(c.layerFlags);
        testhost::PreRenderCall call = MakeCall();
        call.layerResult.resultRect = c.inputResult;
        call.layerResult.maxResultRect = c.inputMaxResult;
        call.output.resultRect = c.outputResultBefore;
        call.output.maxResultRect = c.outputMaxBefore;
        call.output.flags = c.flagsBefore;

        ASSERT_EQ(host.SmartPreRender(call), 0);
        EXPECT_EQ(call.output.resultRect, c.expectedResult);
        EXPECT_EQ(call.output.maxResultRect, c.expectedMax);
        EXPECT_EQ(call.output.flags, c.expectedFlags);
        // No row stores pre-render data, so the output's pointer stays null.
        EXPECT_EQ(call.output.preRenderData, nullptr) << "no pre-render data is stored";
        ExpectCleanHost();
    }
}

TEST_F(PreRenderHostTest, ChecksOutTheInputWithTheRequestUnchangedAtTheCurrentTime) {
    // The time values given here must reach the checkout unchanged: 4004, step 1001, scale 24000.
    host.SetTime(4004, 1001, 24000);
    host.SetEffectLayerFlags(0x80); // a widening layer must not change what is asked of the input
    testhost::PreRenderCall call = MakeCall();
    ASSERT_EQ(host.SmartPreRender(call), 0);

    ASSERT_TRUE(call.layerCheckedOut);
    // The input is checked out from parameter 0 under id 0, and exactly one checkout is recorded.
    EXPECT_EQ(call.checkoutParamIndex, 0) << "the input layer";
    EXPECT_EQ(call.checkoutId, 0) << "the id smart render fetches the pixels under";
    EXPECT_EQ(call.requestSeen.rect, call.request.rect);
    EXPECT_EQ(call.requestSeen.field, call.request.field);
    EXPECT_EQ(call.requestSeen.channelMask, call.request.channelMask);
    EXPECT_EQ(call.requestSeen.preserveRgbOfZeroAlpha, call.request.preserveRgbOfZeroAlpha);
    EXPECT_EQ(call.timeSeen, 4004);
    EXPECT_EQ(call.timeStepSeen, 1001);
    EXPECT_EQ(call.timeScaleSeen, 24000u);
    EXPECT_EQ(host.CountCalls(calls::kCheckoutLayer), 1u);
}

// The call and suite-acquisition counts show how far pre-render got before its failing call.
struct FailureCase {
    const char* what;
    const char* failingCall;
    hostapi::HostError code;
    size_t effectLayerCalls;
    size_t layerFlagsCalls;
    int64_t pfInterfaceAcquired;
    int64_t layerSuiteAcquired;
};

// By the table, the order is checkout, then the PF interface suite and get effect layer, then the
// layer suite and get layer flags; a failure at any step returns its own code and acquires nothing
// further.
TEST_F(PreRenderHostTest, AFailingCallIsTheResultAndLeavesTheOutputAsGiven) {
    const FailureCase cases[] = {
        {"check out layer", calls::kCheckoutLayer, 5, 0, 0, 0, 0},
        {"get effect layer", calls::kGetEffectLayer, 17, 1, 0, 1, 0},
        {"get layer flags", calls::kGetLayerFlags, -9, 1, 1, 1, 1},
    };
    // The layer flags are collapsed, so a successful run would widen the output; any change would
    // show.
    host.SetEffectLayerFlags(0x80);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults are cleared per row, since the failure a row injects would otherwise still be set
        // for the next row.
        host.ClearFaults();
        host.ClearCalls();
        // Acquisitions add up across rows on the shared host, so counts are compared as
        // differences from these.
        const int64_t pfBefore = host.SuiteAcquireCount(kPFInterfaceSuite, 1);
        const int64_t layerBefore = host.SuiteAcquireCount(kLayerSuite, 13);
        host.FailCall(c.failingCall, c.code);

        testhost::PreRenderCall call = MakeCall();
        call.output.resultRect = {1, 2, 3, 4};
        call.output.maxResultRect = {-1, -2, 30, 40};
        call.output.flags = 4;
        const testhost::PreRenderCall before = call;

        EXPECT_EQ(host.SmartPreRender(call), c.code);
        ExpectOutputUntouched(call, before);
        EXPECT_EQ(host.CountCalls(calls::kGetEffectLayer), c.effectLayerCalls);
        EXPECT_EQ(host.CountCalls(calls::kGetLayerFlags), c.layerFlagsCalls);
        EXPECT_EQ(host.SuiteAcquireCount(kPFInterfaceSuite, 1) - pfBefore, c.pfInterfaceAcquired);
        EXPECT_EQ(host.SuiteAcquireCount(kLayerSuite, 13) - layerBefore, c.layerSuiteAcquired);
        ExpectCleanHost();
    }
}

struct MissingSuiteCase {
    const char* suite;
    int32_t version;
    testhost::SuiteUnavailable how;
};

TEST_F(PreRenderHostTest, AMissingSuiteIs516AndLeavesTheOutputAsGiven) {
    const MissingSuiteCase cases[] = {
        {kPFInterfaceSuite, 1, testhost::SuiteUnavailable::kError},
        {kPFInterfaceSuite, 1, testhost::SuiteUnavailable::kNullSuite},
        {kLayerSuite, 13, testhost::SuiteUnavailable::kError},
        {kLayerSuite, 13, testhost::SuiteUnavailable::kNullSuite},
    };
    // An adjustment layer is used, so the layer suite is needed to read the layer flags.
    host.SetEffectLayerFlags(0x200);
    for (const MissingSuiteCase& c : cases) {
        SCOPED_TRACE(std::string(c.suite) +
                     (c.how == testhost::SuiteUnavailable::kError ? ", error" : ", null"));
        host.ClearFaults();
        host.MakeSuiteUnavailable(c.suite, c.version, c.how);
        testhost::PreRenderCall call = MakeCall();
        const testhost::PreRenderCall before = call;

        EXPECT_EQ(host.SmartPreRender(call), kUnsupported);
        ExpectOutputUntouched(call, before);
        ExpectCleanHost();
    }
}

TEST_F(PreRenderHostTest, NoBasicSuiteIs516BeforeAnyHostCall) {
    // With no basic suite, 516 comes back, no layer is checked out and no host call is recorded.
    host.SetBasicSuitePresent(false);
    host.ClearCalls();
    testhost::PreRenderCall call = MakeCall();
    const testhost::PreRenderCall before = call;

    EXPECT_EQ(host.SmartPreRender(call), kUnsupported);
    EXPECT_FALSE(call.layerCheckedOut);
    EXPECT_TRUE(host.Recorder().CallNames().empty());
    ExpectOutputUntouched(call, before);
}

} // namespace
