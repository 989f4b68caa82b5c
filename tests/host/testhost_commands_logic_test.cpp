// The checks the simulated host makes when a command returns, proven with deliberately faulty stand-ins
// for the entry point: suites left acquired, AEGP handles left undisposed, parameters left checked out,
// stray writes into a world, and blocks used after their command.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testhost/host.h"

namespace {

using hostapi::HostError;
using testhost::Host;

// True when any reported problem contains text as a substring, so each expected report needs to
// quote only part of the host's wording.
bool Mentions(const std::vector<std::string>& problems, const std::string& text) {
    return std::any_of(problems.begin(), problems.end(),
                       [&](const std::string& problem) { return problem.find(text) != std::string::npos; });
}

// Acquires the Handle suite and returns without releasing it. The command itself succeeds,
// returning acquire's 0, so the leak shows only in the host's check afterwards.
HostError LeavesASuiteAcquired(int32_t, hostapi::HostInData* inData, hostapi::HostOutData*,
                               hostapi::HostParamArray, hostapi::HostWorld*, void*) {
    const void* suite = nullptr;
    return inData->basicSuite->acquireSuite("PF Handle Suite", 2, &suite);
}

HostError LeavesAStreamUndisposed(int32_t, hostapi::HostInData* inData, hostapi::HostOutData*,
                                  hostapi::HostParamArray, hostapi::HostWorld*, void*) {
    // Makes an AEGP effect from the command's effect reference and a stream of parameter 0. It
    // then disposes the effect and releases all three suites but never disposes the stream, so the
    // stream is the only thing left behind.
    const void* pf = nullptr;
    const void* streams = nullptr;
    const void* effects = nullptr;
    inData->basicSuite->acquireSuite("AEGP PF Interface Suite", 1, &pf);
    inData->basicSuite->acquireSuite("AEGP Stream Suite", 7, &streams);
    inData->basicSuite->acquireSuite("AEGP Effect Suite", 2, &effects);
    hostapi::AegpEffectH effect = nullptr;
    hostapi::AegpStreamH stream = nullptr;
    static_cast<const hostapi::HostPFInterfaceSuite1*>(pf)->newEffectForEffect(0, inData->effectRef, &effect);
    static_cast<const hostapi::HostStreamSuite7*>(streams)->newEffectStreamByIndex(0, effect, 0, &stream);
    static_cast<const hostapi::HostEffectSuite2*>(effects)->disposeEffect(effect);
    inData->basicSuite->releaseSuite("AEGP PF Interface Suite", 1);
    inData->basicSuite->releaseSuite("AEGP Stream Suite", 7);
    inData->basicSuite->releaseSuite("AEGP Effect Suite", 2);
    return 0;
}

HostError LeavesAParameterCheckedOut(int32_t, hostapi::HostInData* inData, hostapi::HostOutData*,
                                     hostapi::HostParamArray, hostapi::HostWorld*, void*) {
    // Checks out parameter 0 at the command's own time, step and scale and never checks it back
    // in, so one checkout stands against no check-in.
    hostapi::HostParamDef def{};
    return inData->inter.checkoutParam(inData->effectRef, 0, inData->currentTime, inData->timeStep,
                                       inData->timeScale, &def);
}

// Writes one byte past the end of the first output row: into the row gap.
HostError WritesIntoTheRowGap(int32_t, hostapi::HostInData* inData, hostapi::HostOutData*,
                              hostapi::HostParamArray, hostapi::HostWorld*, void* extra) {
    // The extra argument of a smart render is its render extra, whose callbacks lend the output
    // world.
    auto* render = static_cast<hostapi::HostSmartRenderExtra*>(extra);
    hostapi::HostWorld* output = nullptr;
    if (HostError error = render->cb->checkoutOutput(inData->effectRef, &output)) {
        return error;
    }
    // With width 4 and four bytes per 8-bit pixel, this is byte 16, the first byte after row 0's
    // pixels.
    static_cast<uint8_t*>(output->pixels)[output->width * 4] = 1;
    return 0;
}

// Writes into the first pixel of the input layer, which the host lends for reading only.
HostError WritesIntoTheInput(int32_t, hostapi::HostInData* inData, hostapi::HostOutData*,
                             hostapi::HostParamArray, hostapi::HostWorld*, void* extra) {
    auto* render = static_cast<hostapi::HostSmartRenderExtra*>(extra);
    hostapi::HostWorld* input = nullptr;
    if (HostError error = render->cb->checkoutLayerPixels(inData->effectRef, 0, &input)) {
        return error;
    }
    // Flips one bit of the second byte, a change the host can only find by comparing the input
    // after the render.
    static_cast<uint8_t*>(input->pixels)[1] ^= 1;
    return 0;
}

// Calls back from a thread of its own while the command runs.
HostError CallsBackFromAnotherThread(int32_t, hostapi::HostInData* inData, hostapi::HostOutData*,
                                     hostapi::HostParamArray, hostapi::HostWorld*, void*) {
    // The thread is joined before returning, so the callback runs inside the command but on a
    // thread other than the one the host ran the command on.
    std::thread([inData] { inData->inter.abortCheck(inData->effectRef); }).join();
    return 0;
}

// Calls a reserved entry of a suite.
HostError CallsAReservedEntry(int32_t, hostapi::HostInData* inData, hostapi::HostOutData*,
                              hostapi::HostParamArray, hostapi::HostWorld*, void*) {
    const void* suite = nullptr;
    inData->basicSuite->acquireSuite("PF ANSI Suite", 1, &suite);
    // Calls entry 3 of the ANSI suite's reserved array. The suite is still released afterwards, so
    // the reserved call is the only problem.
    static_cast<const hostapi::HostAnsiSuite1*>(suite)->reserved[3]();
    return inData->basicSuite->releaseSuite("PF ANSI Suite", 1);
}

// Kept at namespace scope so the test can use the reference after the command that received it has
// ended.
hostapi::HostEffectRef gKeptReference = nullptr;
HostError KeepsItsEffectReference(int32_t, hostapi::HostInData* inData, hostapi::HostOutData*,
                                  hostapi::HostParamArray, hostapi::HostWorld*, void*) {
    gKeptReference = inData->effectRef;
    return 0;
}

// A deliberately faulty entry point, paired with the text that the host's report about it must
// contain.
struct FaultyCase {
    const char* name;
    hostapi::EffectMainFunc entry;
    const char* report;
};

TEST(TesthostCommandsTest, WhatACommandLeavesBehindIsReported) {
    const FaultyCase cases[] = {
        {"SuiteLeftAcquired", LeavesASuiteAcquired,
         "command 4 left suite 'PF Handle Suite' v2 acquired 1 time(s)"},
        {"StreamLeftUndisposed", LeavesAStreamUndisposed,
         "command 4 did not dispose the stream of parameter 0"},
        {"ParameterLeftCheckedOut", LeavesAParameterCheckedOut,
         "command 4 checked out 1 parameter(s) and checked in only 0"},
        {"CallbackFromAnotherThread", CallsBackFromAnotherThread,
         "abortCheck: called on another thread than the command's"},
        {"ReservedEntry", CallsAReservedEntry, "a reserved suite entry was called"},
    };
    for (const FaultyCase& faulty : cases) {
        SCOPED_TRACE(faulty.name);
        // A fresh host for each case, so one case's leftovers cannot show up in another case's
        // report.
        std::unique_ptr<Host> host = Host::WithoutModule();
        host->UseEntryPoint(faulty.entry);
        // Each faulty entry returns success, so the command passes and the fault appears only in
        // CheckIntegrity.
        EXPECT_EQ(host->ParamsSetup(), 0);
        EXPECT_TRUE(Mentions(host->CheckIntegrity(), faulty.report));
    }
}

TEST(TesthostCommandsTest, StrayWritesDuringARenderAreReportedAfterIt) {
    const FaultyCase cases[] = {
        {"OutputRowGap", WritesIntoTheRowGap,
         "after command 24: world 4x2 (8-bit): 1 guard byte(s) changed in the gap of row 0"},
        {"InputPixels", WritesIntoTheInput, "smart render changed the pixels of the input layer"},
    };
    for (const FaultyCase& faulty : cases) {
        SCOPED_TRACE(faulty.name);
        std::unique_ptr<Host> host = Host::WithoutModule();
        host->UseEntryPoint(faulty.entry);
        // Both worlds are 4 by 2 with 8-bit pixels; only the output is made with the extra
        // argument 8, and the row-gap case writes into the output.
        testhost::GuardedWorld input(4, 2, testhost::PixelDepth::k8);
        testhost::GuardedWorld output(4, 2, testhost::PixelDepth::k8, 8);
        testhost::RenderCall render{&input, &output};
        // The render itself succeeds, so stray writes are found only afterwards, in
        // CheckIntegrity.
        EXPECT_EQ(host->SmartRender(render), 0);
        EXPECT_TRUE(Mentions(host->CheckIntegrity(), faulty.report));
    }
}

TEST(TesthostCommandsTest, ACallbackWithTheReferenceOfAFinishedCommandIsRefused) {
    std::unique_ptr<Host> host = Host::WithoutModule();
    host->UseEntryPoint(KeepsItsEffectReference);
    EXPECT_EQ(host->About(), 0);
    // Keeping the reference is no violation on its own; only using it after the command has ended
    // is.
    EXPECT_TRUE(host->CheckIntegrity().empty());
    // MakeInData gives callbacks outside any command, so the kept reference is no longer one the
    // host has handed out, and the call is refused and recorded.
    hostapi::HostInData inData = host->MakeInData();
    EXPECT_NE(inData.inter.abortCheck(gKeptReference), 0);
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "an effect reference the host did not hand out"));
}

TEST(TesthostCommandsTest, EachCommandSeesTheHostsSettingsInItsInData) {
    // Static so the captureless lambda, which must convert to a plain entry-point function
    // pointer, can still store the in-data it sees.
    static hostapi::HostInData seen{};
    std::unique_ptr<Host> host = Host::WithoutModule();
    host->UseEntryPoint([](int32_t, hostapi::HostInData* inData, hostapi::HostOutData* outData,
                           hostapi::HostParamArray, hostapi::HostWorld*, void*) -> HostError {
        seen = *inData;
        outData->outFlags = 0x40;
        return 0;
    });
    // Time 96 with step 4 at scale 48, and downsample factors 1/2 across and 1/3 down; each is
    // expected back unchanged in the command's in-data.
    host->SetTime(96, 4, 48);
    host->SetDownsample({1, 2}, {1, 3});
    hostapi::HostHandle handle = host->NewHandle(4);
    host->SetSequenceData(handle);
    // The entry point ignores the command number, so any number serves; it copies the in-data
    // whatever the command is.
    EXPECT_EQ(host->Send(99), 0);
    EXPECT_EQ(seen.currentTime, 96);
    EXPECT_EQ(seen.timeStep, 4);
    EXPECT_EQ(seen.timeScale, 48u);
    EXPECT_EQ(seen.downsampleX.den, 2u);
    EXPECT_EQ(seen.downsampleY.den, 3u);
    EXPECT_EQ(seen.sequenceData, handle);
    EXPECT_EQ(seen.basicSuite, host->BasicSuite());
    // The flags the entry point wrote during the earlier command are still in the host's out-data
    // afterwards.
    EXPECT_EQ(host->OutData().outFlags, 0x40) << "the out-data block is kept from command to command";
    // Without the basic suite, the next command's in-data carries a null basicSuite, which the
    // entry point copies into seen.
    host->SetBasicSuitePresent(false);
    EXPECT_EQ(host->Send(99), 0);
    EXPECT_EQ(seen.basicSuite, nullptr);
}

} // namespace
