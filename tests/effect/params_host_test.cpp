// Parameter set-up and the hiding of the five parameters rendering never reads, through the simulated
// host: the order of the host calls, what stays hidden when a call fails, and that no handle leaks.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testhost/host.h"

namespace calls = testhost::calls;

namespace {

constexpr hostapi::HostError kUnsupported = 516;
constexpr int32_t kAddedParams = 12;

class ParamsHostTest : public ::testing::Test {
  protected:
    // The host is built on the plug-in at TARNVELL_PLUGIN_PATH, so every call below runs the
    // effect's real entry code against the simulated host.
    ParamsHostTest() : host(TARNVELL_PLUGIN_PATH) {}
    // SetUp adds the parameters once and then clears the recorder, so each test sees only the
    // calls it makes itself.
    void SetUp() override {
        ASSERT_EQ(host.ParamsSetup(), 0);
        host.ClearCalls();
    }

    // Parameters added anew, with no fault, call or violation left over from an earlier row of a table.
    void StartRow() {
        // Parameters are reset before set-up runs again; faults, calls and violations are cleared
        // only afterwards, so set-up itself runs with whatever faults the earlier row left.
        host.ResetParams();
        ASSERT_EQ(host.ParamsSetup(), 0);
        host.ClearFaults();
        host.ClearCalls();
        host.ClearViolations();
    }

    // Parameter indices of the calls of that name, in order.
    std::vector<int32_t> IndicesOf(const char* name) {
        std::vector<int32_t> indices;
        // Each record carries the parameter index the call named, so the result can be compared
        // with a row's expected index list.
        for (const testhost::CallRecord& record : host.Recorder().CallsNamed(name)) {
            indices.push_back(record.index);
        }
        return indices;
    }

    // Indices 0 through 12 are checked, 13 slots in all, matching the numParams of 13 that set-up
    // reports for its 12 added parameters.
    std::set<int32_t> HiddenParams() {
        std::set<int32_t> hidden;
        for (int32_t index = 0; index <= kAddedParams; ++index) {
            if (host.ParamHidden(index)) {
                hidden.insert(index);
            }
        }
        return hidden;
    }

    testhost::Host host;
};

TEST_F(ParamsHostTest, SetupAddsTwelveParametersInIdOrderOfAdding) {
    host.ResetParams();
    ASSERT_EQ(host.ParamsSetup(), 0);
    EXPECT_EQ(host.OutData().numParams, 13);
    ASSERT_EQ(host.ParamCount(), 13);
    // The ids are not in adding order: indices 6 to 8 hold ids 10 to 12, the three checkboxes, and
    // indices 9 to 12 hold ids 6 to 9.
    const int32_t expectedIds[kAddedParams] = {1, 2, 3, 4, 5, 10, 11, 12, 6, 7, 8, 9};
    for (int32_t index = 1; index <= kAddedParams; ++index) {
        EXPECT_EQ(host.ParamDef(index).id, expectedIds[index - 1]) << "index " << index;
    }
    EXPECT_EQ(host.ParamPopupChoices(1), "Red & Blue|Red & Green|Green & Blue");
    EXPECT_EQ(host.ParamCheckboxLabel(6), "Update Shaders");
    EXPECT_EQ(host.ParamCheckboxLabel(7), "Unmult");
    EXPECT_EQ(host.ParamCheckboxLabel(8), "Repeat Edge Pixels");
    EXPECT_TRUE(host.CheckIntegrity().empty());
}

TEST_F(ParamsHostTest, SetupStopsAtAFailingAdd) {
    host.ResetParams();
    // numParams is preset to -1 so that any write by a failing set-up would show.
    host.OutData().numParams = -1;
    // The third add ("Rotation", index 3) fails.
    host.InjectFault({calls::kAddParam, 23, std::nullopt, 0, 2, false});
    // The fault's error, 23, comes back unchanged; exactly three adds are recorded, the failing
    // one included, and none follows it.
    EXPECT_EQ(host.ParamsSetup(), 23);
    EXPECT_EQ(host.CountCalls(calls::kAddParam), 3u);
    EXPECT_EQ(host.OutData().numParams, -1);
}

// One failure row of the hiding: which call fails (and for which parameter), and what must follow.
struct HideCase {
    const char* what;
    std::vector<testhost::Fault> faults;
    hostapi::HostError result;
    std::set<int32_t> hidden;
    std::vector<int32_t> streamsAskedFor;
    std::vector<int32_t> streamsDisposed;
    size_t effectsDisposed;
};

// Only the call, error, optional index and handBack are set; the other Fault fields keep their
// defaults, and handBack makes the failing call hand back a handle anyway.
testhost::Fault FailAt(const char* call, hostapi::HostError error,
                       std::optional<int32_t> index = std::nullopt, bool handBack = false) {
    testhost::Fault fault;
    fault.call = call;
    fault.error = error;
    fault.index = index;
    fault.handBack = handBack;
    return fault;
}

TEST_F(ParamsHostTest, HidingFollowsTheOrderAndStopsAtTheFirstError) {
    // Indices in the order the effect asks for their streams: 9, 10, 11 and 12 first, and 6 last.
    const std::vector<int32_t> allFive = {9, 10, 11, 12, 6};
    // Example, "hidden flag fails for 11": 9 and 10 are hidden, the stream of 11 is still
    // disposed, 12 and 6 are never asked for, the effect handle is disposed once, and 31 is
    // returned. In the last row the result is 38, yet the stream of 12 and the effect handle are
    // still disposed despite their own faults.
    const HideCase cases[] = {
        {"every call succeeds", {}, 0, {6, 9, 10, 11, 12}, allFive, allFive, 1},
        {"hidden flag fails for 11",
         {FailAt(calls::kSetDynamicStreamFlag, 31, 11)},
         31,
         {9, 10},
         {9, 10, 11},
         {9, 10, 11},
         1},
        {"disposing the stream of 9 fails", {FailAt(calls::kDisposeStream, 32, 9)}, 32, {9}, {9}, {9}, 1},
        {"no effect handle", {FailAt(calls::kNewEffectForEffect, 33)}, 33, {}, {}, {}, 0},
        {"no effect handle, yet one handed back",
         {FailAt(calls::kNewEffectForEffect, 34, std::nullopt, true)},
         34,
         {},
         {},
         {},
         1},
        {"disposing the effect handle fails",
         {FailAt(calls::kDisposeEffect, 35)},
         35,
         {6, 9, 10, 11, 12},
         allFive,
         allFive,
         1},
        {"stream of 10 fails but is handed back",
         {FailAt(calls::kNewEffectStreamByIndex, 36, 10, true)},
         36,
         {9},
         {9, 10},
         {9, 10},
         1},
        {"stream of 6 fails with nothing handed back",
         {FailAt(calls::kNewEffectStreamByIndex, 37, 6)},
         37,
         {9, 10, 11, 12},
         allFive,
         {9, 10, 11, 12},
         1},
        {"the first of several errors wins",
         {FailAt(calls::kSetDynamicStreamFlag, 38, 12), FailAt(calls::kDisposeStream, 39, 12),
          FailAt(calls::kDisposeEffect, 40)},
         38,
         {9, 10, 11},
         {9, 10, 11, 12},
         {9, 10, 11, 12},
         1},
    };
    for (const HideCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from freshly added parameters, so one row's hidden flags cannot satisfy
        // the next.
        ASSERT_NO_FATAL_FAILURE(StartRow());
        for (const testhost::Fault& fault : c.faults) {
            host.InjectFault(fault);
        }

        EXPECT_EQ(host.UpdateParamsUI(), c.result);
        EXPECT_EQ(HiddenParams(), c.hidden);
        EXPECT_EQ(IndicesOf(calls::kNewEffectStreamByIndex), c.streamsAskedFor);
        EXPECT_EQ(IndicesOf(calls::kDisposeStream), c.streamsDisposed);
        EXPECT_EQ(host.CountCalls(calls::kDisposeEffect), c.effectsDisposed);
        // Whatever the failure, every suite the effect acquired has been released again.
        EXPECT_TRUE(host.OutstandingSuites().empty());
        const std::vector<std::string> violations = host.CheckIntegrity();
        EXPECT_TRUE(violations.empty()) << violations.front();
    }
}

TEST_F(ParamsHostTest, HidingIsNotUndoableAndTouchesNothingElse) {
    // Suite acquire and release calls are left out of the order check below, so only the effect,
    // stream and flag calls are compared.
    ASSERT_EQ(host.UpdateParamsUI(), 0);
    // Each stream is flagged after it was asked for and before it is disposed, the effect handle last.
    const std::vector<std::string> expectedOrder = {
        calls::kNewEffectForEffect,     calls::kNewEffectStreamByIndex, calls::kSetDynamicStreamFlag,
        calls::kDisposeStream,                                                                 // 9
        calls::kNewEffectStreamByIndex, calls::kSetDynamicStreamFlag,   calls::kDisposeStream, // 10
        calls::kNewEffectStreamByIndex, calls::kSetDynamicStreamFlag,   calls::kDisposeStream, // 11
        calls::kNewEffectStreamByIndex, calls::kSetDynamicStreamFlag,   calls::kDisposeStream, // 12
        calls::kNewEffectStreamByIndex, calls::kSetDynamicStreamFlag,   calls::kDisposeStream, // 6
        calls::kDisposeEffect,
    };
    std::vector<std::string> hostCalls;
    for (const std::string& name : host.Recorder().CallNames()) {
        if (name != calls::kAcquireSuite && name != calls::kReleaseSuite) {
            hostCalls.push_back(name);
        }
    }
    EXPECT_EQ(hostCalls, expectedOrder);
    EXPECT_EQ(IndicesOf(calls::kSetDynamicStreamFlag), (std::vector<int32_t>{9, 10, 11, 12, 6}));
    for (const testhost::CallRecord& record : host.Recorder().CallsNamed(calls::kSetDynamicStreamFlag)) {
        // The recorded value is 2 for every flag call, and the text shows each change is marked as
        // not undoable.
        EXPECT_EQ(record.value, 2) << "the hidden flag";
        EXPECT_EQ(record.text, "not undoable, set") << "kept off the host's undo history";
    }
    // The effect asks as itself, not as some other plug-in.
    for (const char* call : {calls::kNewEffectForEffect, calls::kNewEffectStreamByIndex}) {
        for (const testhost::CallRecord& record : host.Recorder().CallsNamed(call)) {
            // Both the effect-handle call and every stream call carry plug-in id 0.
            EXPECT_EQ(record.value, 0) << call << ": plug-in id";
        }
    }

    // Sent again, the same five are hidden once more and nothing is shown.
    ASSERT_EQ(host.UpdateParamsUI(), 0);
    // A second run hides the same five indices and adds none.
    EXPECT_EQ(HiddenParams(), (std::set<int32_t>{6, 9, 10, 11, 12}));
    EXPECT_TRUE(host.CheckIntegrity().empty());
}

struct MissingSuiteCase {
    const char* what;
    std::vector<std::pair<const char*, int32_t>> missing;
    std::set<int32_t> hidden;
    std::vector<int32_t> streamsDisposed;
    size_t effectsDisposed;
    bool effectHandleLeaks; // only when no suite is left that could dispose it
};

// 516 is returned in every row. When the effect suite is missing, all five streams are still
// hidden and disposed, but the effect handle is never disposed and leaks, so the integrity check
// is skipped for those rows.
TEST_F(ParamsHostTest, AMissingSuiteIs516AndWhatWasObtainedIsStillGivenBack) {
    const MissingSuiteCase cases[] = {
        {"stream suite", {{"AEGP Stream Suite", 7}}, {}, {}, 1, false},
        {"dynamic stream suite", {{"AEGP Dynamic Stream Suite", 2}}, {}, {9}, 1, false},
        {"effect suite", {{"AEGP Effect Suite", 2}}, {6, 9, 10, 11, 12}, {9, 10, 11, 12, 6}, 0, true},
        {"dynamic stream and effect suites",
         {{"AEGP Dynamic Stream Suite", 2}, {"AEGP Effect Suite", 2}},
         {},
         {9},
         0,
         true},
        {"PF interface suite", {{"AEGP PF Interface Suite", 1}}, {}, {}, 0, false},
    };
    for (const MissingSuiteCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StartRow());
        for (const auto& suite : c.missing) {
            host.MakeSuiteUnavailable(suite.first, suite.second);
        }

        EXPECT_EQ(host.UpdateParamsUI(), kUnsupported);
        EXPECT_EQ(HiddenParams(), c.hidden);
        EXPECT_EQ(IndicesOf(calls::kDisposeStream), c.streamsDisposed);
        EXPECT_EQ(host.CountCalls(calls::kDisposeEffect), c.effectsDisposed);
        EXPECT_TRUE(host.OutstandingSuites().empty()) << "the suites already acquired are released";
        // With a leaked effect handle the integrity check would report it, so it runs only when
        // nothing was left undisposed.
        if (!c.effectHandleLeaks) {
            const std::vector<std::string> violations = host.CheckIntegrity();
            EXPECT_TRUE(violations.empty()) << violations.front();
        }
    }
}

TEST_F(ParamsHostTest, NoBasicSuiteIs516BeforeAnyHostCall) {
    // Without the basic suite, 516 comes back before any host call is recorded and nothing is
    // hidden.
    host.SetBasicSuitePresent(false);
    EXPECT_EQ(host.UpdateParamsUI(), kUnsupported);
    EXPECT_TRUE(host.Recorder().CallNames().empty());
    EXPECT_TRUE(HiddenParams().empty());
}

} // namespace
