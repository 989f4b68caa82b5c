// HideParamStream, linked in directly and driven with the simulated host's suites (no module loaded):
// it can show a parameter again as well as hide it, and it leaves the disposed stream in the caller's
// place.
#include <gtest/gtest.h>

#include <memory>

#include "effect/effect_commands.h"
#include "effect/params.h"
#include "testhost/host.h"

namespace calls = testhost::calls;

namespace {

// Each test runs ParamsSetup on a host with no module and opens an effect through the interface
// suite. TearDown disposes that effect before checking the host's integrity.
class HideParamStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host = testhost::Host::WithoutModule();
        hostapi::HostInData inData = host->MakeInData();
        ASSERT_EQ(ParamsSetup(&inData, &host->OutData()), 0);
        suites = std::make_unique<HostSuites>(host->BasicSuite());
        // The suites are built from the host's basic suite only after the parameters are
        // registered.
        ASSERT_EQ(suites->PFInterfaceSuite()->newEffectForEffect(0, inData.effectRef, &effect), 0);
    }
    void TearDown() override {
        suites->EffectSuite()->disposeEffect(effect);
        suites.reset();
        EXPECT_TRUE(host->CheckIntegrity().empty());
    }

    std::unique_ptr<testhost::Host> host;
    std::unique_ptr<HostSuites> suites;
    hostapi::AegpEffectH effect = nullptr;
};

TEST_F(HideParamStreamTest, HidesAndShowsAgainAndLeavesTheDisposedStreamWithTheCaller) {
    hostapi::AegpStreamH stream = nullptr;
    ASSERT_EQ(HideParamStream(*suites, kParamIndexLeft, effect, &stream, true), 0);
    EXPECT_TRUE(host->ParamHidden(kParamIndexLeft));
    EXPECT_NE(stream, nullptr) << "the handle stays in the caller's place";

    // A second call with false shows the parameter again; each call disposes its own stream, hence
    // the count of 2.
    hostapi::AegpStreamH again = nullptr;
    ASSERT_EQ(HideParamStream(*suites, kParamIndexLeft, effect, &again, false), 0);
    EXPECT_FALSE(host->ParamHidden(kParamIndexLeft));
    EXPECT_EQ(host->CountCalls(calls::kDisposeStream), 2u);
    EXPECT_FALSE(host->ParamHidden(kParamIndexTop)) << "no other parameter is touched";
}

TEST_F(HideParamStreamTest, ReturnsTheFirstErrorAndStillDisposesTheStream) {
    // The flag call fails with 44 and disposal fails with 45. The first error is returned,
    // disposal still runs once and the parameter stays visible.
    host->FailCall(calls::kSetDynamicStreamFlag, 44);
    host->FailCall(calls::kDisposeStream, 45);
    hostapi::AegpStreamH stream = nullptr;
    EXPECT_EQ(HideParamStream(*suites, kParamIndexTop, effect, &stream, true), 44);
    EXPECT_EQ(host->CountCalls(calls::kDisposeStream), 1u);
    EXPECT_FALSE(host->ParamHidden(kParamIndexTop));
}

} // namespace
