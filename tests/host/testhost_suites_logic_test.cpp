// The simulated host's own rules, exercised directly through its suites and callbacks with no module:
// suites released twice or never, handles used after dispose or overrun, AEGP objects used after
// dispose, chosen faults, the iterate suites' coverage and threads (also threads that cannot start), and
// the parameter store.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "failing_thread_start.h"
#include "testhost/host.h"

namespace {

using testhost::Host;
namespace calls = testhost::calls;

// Acquires a suite by name and version and casts it to its type, recording a test failure if the
// host refuses; the caller must release it.
template <typename Suite> const Suite* Acquire(Host& host, const char* name, int32_t version) {
    const void* suite = nullptr;
    EXPECT_EQ(host.BasicSuite()->acquireSuite(name, version, &suite), 0) << name;
    return static_cast<const Suite*>(suite);
}

// True when some problem text contains text; the expectations below quote only the telling part of
// each report.
bool Mentions(const std::vector<std::string>& problems, const std::string& text) {
    return std::any_of(problems.begin(), problems.end(),
                       [&](const std::string& problem) { return problem.find(text) != std::string::npos; });
}

class TesthostSuitesTest : public ::testing::Test {
  protected:
    // Each test gets its own host with no module, so all counts and recorded problems start empty.
    std::unique_ptr<Host> host = Host::WithoutModule();
};

TEST_F(TesthostSuitesTest, SuitesReleasedTwiceOrNeverAreViolations) {
    ASSERT_NE(Acquire<hostapi::HostAnsiSuite1>(*host, "PF ANSI Suite", 1), nullptr);
    // One acquire not yet released shows as a single outstanding entry with its count.
    EXPECT_EQ(host->OutstandingSuites(), std::vector<std::string>{"PF ANSI Suite v1 x 1"});
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "PF ANSI Suite v1 x 1 acquired and not released"));
    EXPECT_EQ(host->BasicSuite()->releaseSuite("PF ANSI Suite", 1), 0);
    EXPECT_TRUE(host->CheckIntegrity().empty());
    // A second release of a suite acquired only once is refused and recorded as a violation.
    EXPECT_NE(host->BasicSuite()->releaseSuite("PF ANSI Suite", 1), 0);
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "released more often than it was acquired"));
    // Drops the violations so far, so the size check below counts only the release of a suite
    // never acquired, which must give exactly one problem.
    host->ClearViolations();
    EXPECT_NE(host->BasicSuite()->releaseSuite("AEGP Comp Suite", 9), 0) << "never acquired";
    EXPECT_EQ(host->CheckIntegrity().size(), 1u);
}

TEST_F(TesthostSuitesTest, UnavailableAndUnknownSuitesAreRefused) {
    // Starts non-null so the check below shows that a refused acquire writes null into the result.
    const void* suite = &suite;
    EXPECT_EQ(host->BasicSuite()->acquireSuite("PF World Suite", 3, &suite), 516) << "unknown version";
    EXPECT_EQ(suite, nullptr);
    host->MakeSuiteUnavailable("PF World Suite", 2);
    EXPECT_EQ(host->BasicSuite()->acquireSuite("PF World Suite", 2, &suite), 516);
    // kNullSuite reports success with a null suite. Such an acquire is not counted, so nothing is
    // left to release.
    host->MakeSuiteUnavailable("PF World Suite", 2, testhost::SuiteUnavailable::kNullSuite);
    EXPECT_EQ(host->BasicSuite()->acquireSuite("PF World Suite", 2, &suite), 0);
    EXPECT_EQ(suite, nullptr);
    EXPECT_EQ(host->SuiteAcquireCount("PF World Suite", 2), 0) << "nothing handed out, nothing to release";
    // Clearing the faults makes version 2 acquirable again; it is released at once, leaving no
    // problem.
    host->ClearFaults();
    EXPECT_NE(Acquire<hostapi::HostWorldSuite2>(*host, "PF World Suite", 2), nullptr);
    EXPECT_EQ(host->BasicSuite()->releaseSuite("PF World Suite", 2), 0);
    EXPECT_TRUE(host->CheckIntegrity().empty());
}

TEST_F(TesthostSuitesTest, HandlesAreTrackedAndMisuseIsCaught) {
    const auto* handles = Acquire<hostapi::HostHandleSuite2>(*host, "PF Handle Suite", 2);
    // A new 10-byte handle counts as live until it is disposed.
    hostapi::HostHandle handle = handles->newHandle(10);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(host->LiveHandleCount(), 1u);
    auto* bytes = static_cast<uint8_t*>(handles->lockHandle(handle));
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 1, 10);
    handles->unlockHandle(handle);
    // Writing exactly the handle's 10 bytes stays in bounds. The check passes with no problem, or
    // with one about the Handle suite, which this test still holds at this point.
    EXPECT_TRUE(host->CheckIntegrity().empty() ||
                Mentions(host->CheckIntegrity(), "acquired and not released"));

    bytes = static_cast<uint8_t*>(handles->lockHandle(handle));
    bytes[10] = 7; // one past the end
    handles->unlockHandle(handle);
    // The write one past the end is found by the host's check once the handle has been unlocked.
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "bytes past the end of a 10-byte handle were written"));

    handles->disposeHandle(handle);
    EXPECT_EQ(host->LiveHandleCount(), 0u);
    // After dispose, locking gives null and counts as one use after dispose. Disposing again
    // through the utility callbacks is a second such use, hence the count of 2.
    EXPECT_EQ(handles->lockHandle(handle), nullptr);
    host->UtilityCallbacks()->disposeHandle(handle);
    const std::vector<std::string> problems = host->CheckIntegrity();
    EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                            [](const std::string& p) {
                                return p.find("used after it was disposed") != std::string::npos;
                            }),
              2);
    int stranger = 0;
    // The address of a local int is no handle the host gave out, so disposing it is reported as
    // foreign.
    host->UtilityCallbacks()->disposeHandle(reinterpret_cast<hostapi::HostHandle>(&stranger));
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "a handle the host did not hand out"));
    EXPECT_EQ(host->BasicSuite()->releaseSuite("PF Handle Suite", 2), 0);

    host->FailCall(calls::kNewHandle, 4, 1);
    // With kNewHandle set to fail, newHandle returns null instead of a handle.
    EXPECT_EQ(handles->newHandle(8), nullptr) << "a failing new handle gives none";
}

TEST_F(TesthostSuitesTest, FaultsFollowTheirCountSkipAndIndex) {
    hostapi::HostInData inData = host->MakeInData();
    char text[32];
    testhost::Fault fault;
    // skip 1 lets the first call through, and times 2 makes the next two fail with 11, after which
    // the fault is spent. Five calls therefore give 0, 11, 11, 0, 0.
    fault.call = calls::kAnsiCopy;
    fault.error = 11;
    fault.skip = 1;
    fault.times = 2;
    host->InjectFault(fault);
    std::vector<hostapi::HostError> results;
    for (int i = 0; i < 5; ++i) {
        results.push_back(inData.utils->ansiCopy(text, "x"));
    }
    EXPECT_EQ(results, (std::vector<hostapi::HostError>{0, 11, 11, 0, 0}));

    // A fault bound to one parameter index leaves the others alone.
    hostapi::HostParamDef def{};
    def.type = hostapi::kParamFloatSlider;
    def.id = 1;
    // Index -1 adds the slider after the layer parameter the host starts with, so the slider gets
    // index 1 and two parameters exist.
    ASSERT_EQ(inData.inter.addParam(inData.effectRef, -1, &def), 0);
    // Binds error 6 to index 1 with a count of 0, which never runs out. Index 0 still succeeds
    // while index 1 fails every time, and injected failures are not recorded as violations.
    host->FailCall(calls::kCheckoutParam, 6, 0, 1);
    hostapi::HostParamDef out{};
    EXPECT_EQ(inData.inter.checkoutParam(inData.effectRef, 0, 0, 1, 24, &out), 0);
    EXPECT_EQ(inData.inter.checkoutParam(inData.effectRef, 1, 0, 1, 24, &out), 6);
    EXPECT_EQ(inData.inter.checkoutParam(inData.effectRef, 1, 0, 1, 24, &out), 6) << "times 0: always";
    EXPECT_TRUE(host->CheckIntegrity().empty());

    // An index beyond the parameters, or an effect reference the host never gave, is a violation.
    EXPECT_NE(inData.inter.checkoutParam(inData.effectRef, 2, 0, 1, 24, &out), 0);
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "checkoutParam of index 2 while 2 parameters exist"));
    // The address of out is no reference the host handed out, so abortCheck refuses it and records
    // the misuse.
    EXPECT_NE(inData.inter.abortCheck(reinterpret_cast<hostapi::HostEffectRef>(&out)), 0);
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "an effect reference the host did not hand out"));
}

TEST_F(TesthostSuitesTest, AddedParametersAreCopiedWithTheirTexts) {
    hostapi::HostInData inData = host->MakeInData();
    {
        // These texts live only in this block and are overwritten before it ends, so the checks
        // after it pass only if addParam copied them.
        std::string choices = "One|Two";
        std::string label = "Box";
        hostapi::HostParamDef popup{};
        popup.type = hostapi::kParamPopup;
        popup.id = 1;
        std::strcpy(popup.name, "Pick");
        popup.u.popup.choices = choices.c_str();
        popup.u.popup.value = 2;
        hostapi::HostParamDef checkbox{};
        checkbox.type = hostapi::kParamCheckbox;
        checkbox.id = 2;
        checkbox.u.checkbox.label = label.c_str();
        ASSERT_EQ(inData.inter.addParam(inData.effectRef, -1, &popup), 0);
        ASSERT_EQ(inData.inter.addParam(inData.effectRef, -1, &checkbox), 0);
        choices.assign("overwritten");
        label.assign("gone");
    }
    // The layer parameter the host starts with plus the two added ones make three; the popup sits
    // at index 1 and the checkbox at index 2.
    ASSERT_EQ(host->ParamCount(), 3);
    EXPECT_EQ(host->ParamDef(0).type, hostapi::kParamLayer);
    EXPECT_STREQ(host->ParamDef(1).name, "Pick");
    EXPECT_EQ(host->ParamPopupChoices(1), "One|Two");
    // The stored definition's own choices pointer leads to the host's copy, not to the overwritten
    // string.
    EXPECT_STREQ(host->ParamDef(1).u.popup.choices, "One|Two");
    EXPECT_EQ(host->ParamCheckboxLabel(2), "Box");
    // Changes the stored value, so the checkout hands back 3 instead of the 2 the popup was added
    // with.
    host->SetPopupValue(1, 3);
    hostapi::HostParamDef out{};
    ASSERT_EQ(inData.inter.checkoutParam(inData.effectRef, 1, 0, 1, 24, &out), 0);
    EXPECT_EQ(out.u.popup.value, 3);
    // Setting a value of the wrong kind throws logic_error instead of being recorded as a problem.
    EXPECT_THROW(host->SetFloatValue(1, 1.0), std::logic_error) << "a popup holds no float";

    hostapi::HostParamDef sameId{};
    sameId.type = hostapi::kParamAngle;
    sameId.id = 2;
    // The call still succeeds, but index 7 lies beyond the 3 existing parameters and id 2 already
    // belongs to the checkbox, so both are recorded as violations.
    EXPECT_EQ(inData.inter.addParam(inData.effectRef, 7, &sameId), 0);
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "addParam with index 7 while 3 parameters exist"));
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "id 2 is used twice"));
}

TEST_F(TesthostSuitesTest, StreamsHideParametersAndMisusedHandlesAreCaught) {
    hostapi::HostInData inData = host->MakeInData();
    hostapi::HostParamDef def{};
    def.type = hostapi::kParamCheckbox;
    def.id = 1;
    ASSERT_EQ(inData.inter.addParam(inData.effectRef, -1, &def), 0);
    const auto* pf = Acquire<hostapi::HostPFInterfaceSuite1>(*host, "AEGP PF Interface Suite", 1);
    const auto* streams = Acquire<hostapi::HostStreamSuite7>(*host, "AEGP Stream Suite", 7);
    const auto* dynamic = Acquire<hostapi::HostDynamicStreamSuite2>(*host, "AEGP Dynamic Stream Suite", 2);
    const auto* effects = Acquire<hostapi::HostEffectSuite2>(*host, "AEGP Effect Suite", 2);

    hostapi::AegpEffectH effect = nullptr;
    // Opens an AEGP effect for the command's effect, then a stream for parameter 1, the checkbox.
    ASSERT_EQ(pf->newEffectForEffect(0, inData.effectRef, &effect), 0);
    hostapi::AegpStreamH stream = nullptr;
    ASSERT_EQ(streams->newEffectStreamByIndex(0, effect, 1, &stream), 0);
    EXPECT_FALSE(host->ParamHidden(1));
    // Setting the hidden flag through the stream hides parameter 1 in the host's parameter store.
    ASSERT_EQ(dynamic->setDynamicStreamFlag(stream, hostapi::kDynamicStreamFlagHidden, 0, 1), 0);
    EXPECT_TRUE(host->ParamHidden(1));
    EXPECT_EQ(streams->disposeStream(stream), 0);
    // Once disposed, the stream is refused, the parameter stays hidden, and each use is recorded;
    // a second dispose is refused as well.
    EXPECT_NE(dynamic->setDynamicStreamFlag(stream, hostapi::kDynamicStreamFlagHidden, 0, 0), 0);
    EXPECT_TRUE(host->ParamHidden(1)) << "a disposed stream changes nothing";
    EXPECT_NE(streams->disposeStream(stream), 0);
    EXPECT_EQ(effects->disposeEffect(effect), 0);
    // After the effect is disposed, opening a stream from it is refused, and a stream handle
    // passed as an effect is not accepted as one.
    EXPECT_NE(streams->newEffectStreamByIndex(0, effect, 1, &stream), 0);
    EXPECT_NE(effects->disposeEffect(reinterpret_cast<hostapi::AegpEffectH>(stream)), 0)
        << "a stream is no effect";

    const std::vector<std::string> problems = host->CheckIntegrity();
    EXPECT_TRUE(Mentions(problems, "setDynamicStreamFlag: stream handle used after it was disposed"));
    EXPECT_TRUE(Mentions(problems, "disposeStream: stream handle used after it was disposed"));
    EXPECT_TRUE(Mentions(problems, "newEffectStreamByIndex: effect handle used after it was disposed"));
    EXPECT_TRUE(Mentions(problems, "disposeEffect: a effect handle the host did not hand out"));

    // A failure that still hands back a handle, as a real host may.
    testhost::Fault fault;
    // handBack makes the call fail with 3 while still handing back an effect, and disposing that
    // effect succeeds.
    fault.call = calls::kNewEffectForEffect;
    fault.error = 3;
    fault.handBack = true;
    host->InjectFault(fault);
    effect = nullptr;
    EXPECT_EQ(pf->newEffectForEffect(0, inData.effectRef, &effect), 3);
    EXPECT_NE(effect, nullptr);
    EXPECT_EQ(effects->disposeEffect(effect), 0);
    for (const char* suite :
         {"AEGP PF Interface Suite", "AEGP Stream Suite", "AEGP Dynamic Stream Suite", "AEGP Effect Suite"}) {
        // Picks each suite's version by its name: 7 for the Stream suite, 1 for PF Interface, and
        // 2 for the Dynamic Stream and Effect suites.
        host->BasicSuite()->releaseSuite(suite, std::string(suite) == "AEGP Stream Suite"         ? 7
                                                : std::string(suite) == "AEGP PF Interface Suite" ? 1
                                                                                                  : 2);
    }
    EXPECT_TRUE(host->OutstandingSuites().empty());
}

TEST_F(TesthostSuitesTest, GenericIterateRunsEveryIndexOnceOnSeveralThreads) {
    const auto* iterate = Acquire<hostapi::HostIterateSuite1>(*host, "AEGP Iterate Suite", 1);
    // Shared by every call of the routine: one counter per index, a flag set once an index other
    // than 0 runs, and the threads and thread indices seen, with the two sets guarded by the
    // mutex.
    struct Work {
        std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(500);
        std::atomic<bool> otherStarted{false};
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::set<int32_t> threadIndices;
    } work;
    const auto routine = [](void* refcon, int32_t threadIndex, int32_t index,
                            int32_t count) -> hostapi::HostError {
        auto& w = *static_cast<Work*>(refcon);
        // Every call must be told the full count of 500; any other count returns 99, which would
        // then surface as the result.
        if (count != 500) {
            return 99;
        }
        ++w.runs[static_cast<size_t>(index)];
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            w.threads.insert(std::this_thread::get_id());
            w.threadIndices.insert(threadIndex);
        }
        if (index == 0) {
            // Index 0 waits until some other index has run: a host on one thread would stall here.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // The 5 second deadline lets a host that runs every index on one thread still finish;
            // it then fails only the thread-count checks.
            while (!w.otherStarted && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
        } else {
            w.otherStarted = true;
        }
        // Indices 7 and 300 fail with 41 and 42 respectively; the expected result of 41 is the
        // error of the lower index.
        return index == 7 || index == 300 ? 40 + (index == 7 ? 1 : 2) : 0;
    };
    EXPECT_EQ(iterate->genericIterate(500, &work, routine), 41) << "the lowest failing index's error";
    for (size_t i = 0; i < work.runs.size(); ++i) {
        ASSERT_EQ(work.runs[i].load(), 1) << "index " << i;
    }
    // At least two threads ran, and each of them used a thread index of its own.
    EXPECT_GE(work.threads.size(), 2u);
    EXPECT_EQ(work.threads.size(), work.threadIndices.size()) << "one thread index per thread";
    // A count of 0 never calls the routine: a call would see count 0 and return 99.
    EXPECT_EQ(iterate->genericIterate(0, &work, routine), 0);
    EXPECT_EQ(host->BasicSuite()->releaseSuite("AEGP Iterate Suite", 1), 0);
}

TEST_F(TesthostSuitesTest, FloatIteratePassesMatchingPixelsOfSourceAndDestination) {
    const auto* iterate = Acquire<hostapi::HostIterateFloatSuite1>(*host, "PF iterateFloat Suite", 1);
    testhost::GuardedWorld source(5, 4, testhost::PixelDepth::kFloat, 16);
    testhost::GuardedWorld destination(5, 4, testhost::PixelDepth::kFloat);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            // Source pixel (x, y) holds alpha 1, red x, green y and blue 0.5, so the routine can
            // check that it was given the pixel at its own coordinates.
            source.PixelFloat(x, y) = {1.0f, float(x), float(y), 0.5f};
        }
    }
    const auto copy = [](void* refcon, int32_t x, int32_t y, hostapi::HostPixelFloat* in,
                         hostapi::HostPixelFloat* out) -> hostapi::HostError {
        ++*static_cast<std::atomic<int>*>(refcon);
        if (in->red != float(x) || in->green != float(y)) {
            return 55;
        }
        *out = {in->alpha, in->red * 2, in->green * 2, float(x * 10 + y)};
        return 0;
    };
    std::atomic<int> calls{0};
    hostapi::HostInData inData = host->MakeInData();
    // Without an area the whole 5 by 4 world is covered, giving 20 calls.
    ASSERT_EQ(iterate->iterate(&inData, 0, 4, source.Record(), nullptr, &calls, copy, destination.Record()),
              0);
    EXPECT_EQ(calls.load(), 20);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(destination.PixelFloat(x, y).blue, float(x * 10 + y));
        }
    }
    // An area limits the pixels; pixels outside it stay as they were.
    destination.Fill(0, 0, 0, 0);
    calls = 0;
    // The expectations fit an area of columns 1 and 2 and rows 2 and 3: four calls, (2, 3) written
    // with 23, and (0, 3) left at 0.
    const hostapi::HostRect area{1, 2, 3, 4};
    ASSERT_EQ(iterate->iterate(&inData, 0, 2, source.Record(), &area, &calls, copy, destination.Record()), 0);
    EXPECT_EQ(calls.load(), 4);
    EXPECT_EQ(destination.PixelFloat(2, 3).blue, 23.0f);
    EXPECT_EQ(destination.PixelFloat(0, 3).blue, 0.0f);
    // After both runs, neither world reports a problem of its own.
    EXPECT_TRUE(source.CheckIntegrity().empty());
    EXPECT_TRUE(destination.CheckIntegrity().empty());

    // A world of another depth, or a smaller destination, is refused before any pixel is touched.
    testhost::GuardedWorld eightBit(5, 4, testhost::PixelDepth::k8);
    testhost::GuardedWorld small(2, 2, testhost::PixelDepth::kFloat);
    calls = 0;
    // An 8-bit source is refused, and so is a 2 by 2 destination for a 5 by 4 source; neither run
    // calls the routine, so calls stays 0.
    EXPECT_NE(iterate->iterate(&inData, 0, 4, eightBit.Record(), nullptr, &calls, copy, destination.Record()),
              0);
    EXPECT_NE(iterate->iterate(&inData, 0, 4, source.Record(), nullptr, &calls, copy, small.Record()), 0);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "not of float pixels"));
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "destination world is smaller"));
    EXPECT_EQ(host->BasicSuite()->releaseSuite("PF iterateFloat Suite", 1), 0);
}

// A host that cannot start its iterate threads still answers: the threads that started and the calling
// one do all the work, and the suite returns once all of them are done.
TEST(TesthostIterateThreads, IterateSuitesDoAllTheWorkWhenThreadsCannotStart) {
    using tarnvell_test::StartFault;
    // firstFailing, failing and fault choose which starts the FailingThreadStart refuses and how;
    // started is how many starts then succeed.
    struct Case {
        const char* name;
        int firstFailing; // of the three starts a host with four iterate threads asks for
        int failing;      // 0: every start from the first failing on
        StartFault fault;
        int started;
    };
    const Case cases[] = {
        {"no thread starts", 1, 0, StartFault::kNoThreadLeft, 0},
        {"the second start finds no thread", 2, 1, StartFault::kNoThreadLeft, 1},
        {"the third start finds no memory", 3, 1, StartFault::kNoMemory, 2},
    };
    struct Work {
        std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(500);
        std::mutex mutex;
        std::set<int32_t> threadIndices;
    };
    const auto routine = [](void* refcon, int32_t threadIndex, int32_t index, int32_t) -> hostapi::HostError {
        auto& work = *static_cast<Work*>(refcon);
        ++work.runs[static_cast<size_t>(index)];
        std::lock_guard<std::mutex> lock(work.mutex);
        work.threadIndices.insert(threadIndex);
        // Index 9 fails with 60 + 9 % 7 = 62 and index 400 with 60 + 400 % 7 = 61. The expected 62
        // shows that the result follows the lower index, not the smaller error.
        return index == 9 || index == 400 ? 60 + index % 7 : 0;
    };
    // A plain pixel copy that ignores refcon, so the float run below passes null for it.
    const auto copy = [](void*, int32_t, int32_t, hostapi::HostPixelFloat* in,
                         hostapi::HostPixelFloat* out) -> hostapi::HostError {
        *out = *in;
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool floatIterate : {false, true}) {
            SCOPED_TRACE(floatIterate ? "float iterate" : "generic iterate");
            // Handed to the host as its thread starter; it counts the starts it succeeds, the
            // starts it refuses, and the threads that have finished.
            tarnvell_test::FailingThreadStart start(c.firstFailing, c.failing, c.fault);
            testhost::HostOptions options;
            options.iterateThreads = 4;
            options.startThread = start.Function();
            std::unique_ptr<Host> host = Host::WithoutModule(options);

            if (!floatIterate) {
                const auto* iterate = Acquire<hostapi::HostIterateSuite1>(*host, "AEGP Iterate Suite", 1);
                Work work;
                EXPECT_EQ(iterate->genericIterate(500, &work, routine), 62) << "the lowest failing index's";
                for (size_t i = 0; i < work.runs.size(); ++i) {
                    ASSERT_EQ(work.runs[i].load(), 1) << "index " << i;
                }
                ASSERT_FALSE(work.threadIndices.empty());
                // With no thread started, only index 0 may appear; with two started, indices up to
                // 2 may appear.
                EXPECT_LE(*work.threadIndices.rbegin(), c.started) << "one index for each thread that ran";
                EXPECT_EQ(host->BasicSuite()->releaseSuite("AEGP Iterate Suite", 1), 0);
            } else {
                const auto* iterate =
                    Acquire<hostapi::HostIterateFloatSuite1>(*host, "PF iterateFloat Suite", 1);
                // Seven by fifty float worlds; with no area given, the copy must reach all 350
                // pixels.
                testhost::GuardedWorld source(7, 50, testhost::PixelDepth::kFloat);
                testhost::GuardedWorld destination(7, 50, testhost::PixelDepth::kFloat);
                // Every source pixel gets blue 0.75, so every destination pixel must show 0.75
                // after the copy.
                source.Fill(1.0, 0.25, 0.5, 0.75);
                hostapi::HostInData inData = host->MakeInData();
                EXPECT_EQ(iterate->iterate(&inData, 0, 50, source.Record(), nullptr, nullptr, copy,
                                           destination.Record()),
                          0);
                for (int32_t y = 0; y < 50; ++y) {
                    for (int32_t x = 0; x < 7; ++x) {
                        ASSERT_EQ(destination.PixelFloat(x, y).blue, 0.75f) << x << "," << y;
                    }
                }
                EXPECT_EQ(host->BasicSuite()->releaseSuite("PF iterateFloat Suite", 1), 0);
            }
            // Exactly one start is refused in every case, even where every start from the first on
            // would fail, so after one refusal the host is expected to ask for no more.
            EXPECT_EQ(start.Failed(), 1);
            EXPECT_EQ(start.Started(), c.started);
            // Finished equal to Started means the suite waited for every thread it started before
            // returning.
            EXPECT_EQ(start.Finished(), c.started)
                << "every started thread has finished when the suite returns";
            EXPECT_TRUE(host->CheckIntegrity().empty());
        }
    }
}

TEST_F(TesthostSuitesTest, PixelDataAndFormatAnswerForTheHostsOwnWorldsOnly) {
    hostapi::HostInData inData = host->MakeInData();
    const auto* worlds = Acquire<hostapi::HostWorldSuite2>(*host, "PF World Suite", 2);
    testhost::GuardedWorld world8(3, 2, testhost::PixelDepth::k8, 4);
    testhost::GuardedWorld world16(3, 2, testhost::PixelDepth::k16);
    hostapi::HostPixel8* address8 = nullptr;
    // Without a pixel, getPixelData8 gives the address of pixel (0, 0); with a pixel, it gives
    // that pixel's own address.
    ASSERT_EQ(inData.utils->getPixelData8(world8.Record(), nullptr, &address8), 0);
    EXPECT_EQ(address8, &world8.Pixel8(0, 0));
    ASSERT_EQ(inData.utils->getPixelData8(world8.Record(), &world8.Pixel8(2, 1), &address8), 0);
    EXPECT_EQ(address8, &world8.Pixel8(2, 1));
    hostapi::HostPixel16* address16 = nullptr;
    // Asking for 16-bit data of an 8-bit world is refused and leaves the address null.
    EXPECT_NE(inData.utils->getPixelData16(world8.Record(), nullptr, &address16), 0);
    EXPECT_EQ(address16, nullptr);
    // A copy of the record still leads to its world.
    hostapi::HostWorld copy = *world16.Record();
    uint32_t format = 0;
    ASSERT_EQ(worlds->getPixelFormat(&copy, &format), 0);
    EXPECT_EQ(format, 0x36316561u);
    // The override replaces the format the host reports, here shown for the 8-bit world.
    host->SetPixelFormatOverride(0x12345678u);
    ASSERT_EQ(worlds->getPixelFormat(world8.Record(), &format), 0);
    EXPECT_EQ(format, 0x12345678u);
    hostapi::HostWorld stranger{};
    // A record the host never made is refused, and the call is recorded as a violation.
    EXPECT_NE(worlds->getPixelFormat(&stranger, &format), 0);
    const std::vector<std::string> problems = host->CheckIntegrity();
    EXPECT_TRUE(Mentions(problems, "getPixelData16 called for a world of another depth"));
    EXPECT_TRUE(Mentions(problems, "getPixelFormat called with a world the host did not hand out"));
    EXPECT_EQ(host->BasicSuite()->releaseSuite("PF World Suite", 2), 0);
}

TEST_F(TesthostSuitesTest, PrintsStopAtAMessagesSizeAndReportALongerText) {
    hostapi::HostInData inData = host->MakeInData();
    // 16 bytes beyond the message size, all 'Z', so any write past kReturnMessageSize would show.
    char message[hostapi::kReturnMessageSize + 16];
    std::memset(message, 'Z', sizeof message);
    const std::string longText(300, 'a');
    EXPECT_EQ(inData.utils->ansiPrint(message, "%s", longText.c_str()), 0);
    // The 300 characters are cut to kReturnMessageSize - 1 plus the terminator, and the byte at
    // kReturnMessageSize stays 'Z'.
    EXPECT_EQ(std::strlen(message), static_cast<size_t>(hostapi::kReturnMessageSize - 1));
    EXPECT_EQ(message[hostapi::kReturnMessageSize], 'Z');
    // The report gives the full need: 300 characters plus the terminator make 301 bytes.
    EXPECT_TRUE(Mentions(host->CheckIntegrity(), "the text needs 301 bytes"));
}

} // namespace
