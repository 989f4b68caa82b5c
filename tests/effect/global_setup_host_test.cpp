// Global set-up and set-down through the simulated host: the version and flags the host reads, the host's
// own OpenGL context put back, the process-wide context made, replaced and released without a leak, and
// the host's sequence data disposed. Platform objects are counted with the platform's test controls, which
// the plug-in module and this test share; Windows keeps no such counts, so there the checks of counts
// compare nothing (see kCounted) while the order of context deletions is still recorded. Last, a failed
// first start of a process does not spoil the starts after it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exit_on_failure.h"
#include "host_own_context.h"
#include "host_small_render.h"
#include "module_context_log.h"
#include "platform/win32.h"
#include "platform_controls.h"
#include "testhost/host.h"

namespace calls = testhost::calls;
using test_support::HostOwnContext;
using test_support::RequireOrExit;

// Live counts compare and print as a whole; they live in the global namespace, where the type is.
bool operator==(const PlatformLiveCounts& a, const PlatformLiveCounts& b) {
    return a.classes == b.classes && a.windows == b.windows && a.deviceContexts == b.deviceContexts &&
           a.contexts == b.contexts;
}
std::ostream& operator<<(std::ostream& out, const PlatformLiveCounts& c) {
    return out << "{classes " << c.classes << ", windows " << c.windows << ", device contexts "
               << c.deviceContexts << ", contexts " << c.contexts << "}";
}
PlatformLiveCounts operator+(PlatformLiveCounts a, const PlatformLiveCounts& b) {
    return {a.classes + b.classes, a.windows + b.windows, a.deviceContexts + b.deviceContexts,
            a.contexts + b.contexts};
}

namespace {

constexpr uint32_t kVersionWord = 0x00108001;
constexpr int32_t kOutFlags = 0x06000000;
constexpr int32_t kOutFlags2 = 0x1400;

constexpr int kCounted = kPlatformCounted;
// What one started holder owns.
constexpr PlatformLiveCounts kOneHolder = {kCounted, kCounted, kCounted, kCounted};

// Current context and device context of the calling thread.
struct CurrentContext {
    HGLRC context;
    HDC deviceContext;
};
CurrentContext Current() {
    return {wglGetCurrentContext(), wglGetCurrentDC()};
}

class GlobalSetupHostTest : public ::testing::Test {
  protected:
    GlobalSetupHostTest() : host(TARNVELL_PLUGIN_PATH) {}
    void SetUp() override {
        test_support::StartModuleContextLog(TARNVELL_PLUGIN_PATH);
        PlatformTest_Reset();
        baseline = PlatformTest_LiveCounts();
    }
    void TearDown() override {
        PlatformTest_Reset();
        host.GlobalSetdown();
    }

    void ClearVersionAndFlags() {
        host.OutData().version = 0;
        host.OutData().outFlags = 0;
        host.OutData().outFlags2 = 0;
    }
    void ExpectVersionAndFlags() {
        EXPECT_EQ(host.OutData().version, kVersionWord);
        EXPECT_EQ(host.OutData().outFlags, kOutFlags);
        EXPECT_EQ(host.OutData().outFlags2, kOutFlags2);
    }

    testhost::Host host;
    PlatformLiveCounts baseline{};
};

TEST_F(GlobalSetupHostTest, SetupWritesVersionAndFlagsAndStartsOneContext) {
    ClearVersionAndFlags();
    ASSERT_EQ(host.GlobalSetup(), 0);
    ExpectVersionAndFlags();
    EXPECT_EQ(PlatformTest_LiveCounts(), baseline + kOneHolder);

    ASSERT_EQ(host.GlobalSetdown(), 0);
    EXPECT_EQ(PlatformTest_LiveCounts(), baseline);
    EXPECT_TRUE(host.OutstandingSuites().empty());
    const std::vector<std::string> violations = host.CheckIntegrity();
    EXPECT_TRUE(violations.empty()) << violations.front();
}

TEST_F(GlobalSetupHostTest, WithoutABasicSuiteSetupIs516YetVersionAndFlagsAreWritten) {
    host.SetBasicSuitePresent(false);
    ClearVersionAndFlags();
    EXPECT_EQ(host.GlobalSetup(), 516);
    ExpectVersionAndFlags();
    EXPECT_EQ(PlatformTest_LiveCounts(), baseline) << "no holder is made";
}

TEST_F(GlobalSetupHostTest, BothCommandsPutTheHostsContextBack) {
    for (const bool hostHasContext : {true, false}) {
        SCOPED_TRACE(hostHasContext ? "host context current" : "no context current");
        std::unique_ptr<HostOwnContext> own;
        if (hostHasContext) {
            own = std::make_unique<HostOwnContext>();
        }
        const CurrentContext before = Current();
        ASSERT_EQ(before.context == nullptr, !hostHasContext);

        ASSERT_EQ(host.GlobalSetup(), 0);
        EXPECT_EQ(Current().context, before.context);
        EXPECT_EQ(Current().deviceContext, before.deviceContext);

        ASSERT_EQ(host.GlobalSetdown(), 0);
        EXPECT_EQ(Current().context, before.context);
        EXPECT_EQ(Current().deviceContext, before.deviceContext);
    }
    EXPECT_EQ(PlatformTest_LiveCounts(), baseline);
}

TEST_F(GlobalSetupHostTest, ASecondSetupReplacesTheFirstHolder) {
    HostOwnContext own;
    const PlatformLiveCounts withHostContext = PlatformTest_LiveCounts();
    ASSERT_EQ(host.GlobalSetup(), 0);
    const HGLRC first = test_support::CreatedContexts().back();
    PlatformTest_ResetCallCounts();
    test_support::ForgetDeletedContexts();

    ASSERT_EQ(host.GlobalSetup(), 0);
    // The first holder was destroyed (its context deleted, its class unregistered) and a new one started
    // under a class of its own.
    EXPECT_EQ(PlatformTest_LiveCounts(), withHostContext + kOneHolder);
    EXPECT_EQ(test_support::DeletedContexts(), std::vector<HGLRC>{first});
    EXPECT_NE(test_support::CreatedContexts().back(), first);
    EXPECT_EQ(PlatformTest_CallCount("UnregisterClassA"), kCounted);
    EXPECT_EQ(PlatformTest_CallCount("RegisterClassExA"), kCounted);
    EXPECT_EQ(Current().context, own.Context());

    ASSERT_EQ(host.GlobalSetdown(), 0);
    EXPECT_EQ(PlatformTest_LiveCounts(), withHostContext);
    EXPECT_EQ(Current().context, own.Context());
}

TEST_F(GlobalSetupHostTest, SetdownWithNothingSetUpSucceedsAndTouchesNothing) {
    host.ClearCalls();
    EXPECT_EQ(host.GlobalSetdown(), 0) << "before any set-up";
    ASSERT_EQ(host.GlobalSetup(), 0);
    ASSERT_EQ(host.GlobalSetdown(), 0);
    host.ClearCalls();
    EXPECT_EQ(host.GlobalSetdown(), 0) << "a second set-down in a row";
    EXPECT_TRUE(host.Recorder().CallNames().empty()) << "no host call without sequence data";
    EXPECT_EQ(PlatformTest_LiveCounts(), baseline);
}

TEST_F(GlobalSetupHostTest, SetdownDisposesTheSequenceDataOnceAndForgetsIt) {
    ASSERT_EQ(host.GlobalSetup(), 0);
    const size_t handlesBefore = host.LiveHandleCount();
    const hostapi::HostHandle sequenceData = host.NewHandle(64);
    host.SetSequenceData(sequenceData);
    host.OutData().sequenceData = sequenceData;
    host.ClearCalls();

    ASSERT_EQ(host.GlobalSetdown(), 0);
    EXPECT_EQ(host.CountCalls(calls::kDisposeHandle), 1u);
    EXPECT_EQ(host.OutData().sequenceData, nullptr);
    EXPECT_EQ(host.LiveHandleCount(), handlesBefore);
    const std::vector<std::string> violations = host.CheckIntegrity();
    EXPECT_TRUE(violations.empty()) << violations.front();
}

TEST_F(GlobalSetupHostTest, SetdownWithoutSequenceDataLeavesTheOutDataAlone) {
    ASSERT_EQ(host.GlobalSetup(), 0);
    host.SetSequenceData(nullptr);
    // Whatever the host has in the out-data block stays there.
    const hostapi::HostHandle hostsOwn = host.NewHandle(8);
    host.OutData().sequenceData = hostsOwn;
    host.ClearCalls();

    ASSERT_EQ(host.GlobalSetdown(), 0);
    EXPECT_EQ(host.OutData().sequenceData, hostsOwn);
    EXPECT_TRUE(host.Recorder().CallNames().empty());
}

// Forces platform calls to fail, which only the stand-in allows.
TEST_F(GlobalSetupHostTest, AFailedStartIs4PutsTheContextBackAndLeaksNothing) {
    TARNVELL_REQUIRE_STANDIN();
    // Each call the start cannot do without, made to fail once, and what the partly started holder keeps
    // until set-down: it is stored before it is started.
    const struct {
        const char* call;
        PlatformLiveCounts kept;
    } failures[] = {
        {"RegisterClassExA", {0, 0, 0, 0}},
        {"CreateWindowExA", {1, 0, 0, 0}},
        {"GetDC", {1, 1, 0, 0}},
        {"ChoosePixelFormat", {1, 1, 1, 0}},
        {"SetPixelFormat", {1, 1, 1, 0}},
        {"wglCreateContext", {1, 1, 1, 0}},
        {"wglMakeCurrent", {1, 1, 1, 0}},
        {"wglGetProcAddress", {1, 1, 1, 0}},
    };
    HostOwnContext own;
    const PlatformLiveCounts withHostContext = PlatformTest_LiveCounts();
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.call);
        PlatformTest_Reset();
        PlatformTest_FailCall(failure.call, PlatformFailOnce);
        ClearVersionAndFlags();

        EXPECT_EQ(host.GlobalSetup(), 4);
        ExpectVersionAndFlags();
        EXPECT_EQ(Current().context, own.Context());
        EXPECT_EQ(Current().deviceContext, own.DeviceContext());
        EXPECT_EQ(PlatformTest_LiveCounts(), withHostContext + failure.kept);

        PlatformTest_Reset();
        EXPECT_EQ(host.GlobalSetdown(), 0);
        EXPECT_EQ(PlatformTest_LiveCounts(), withHostContext);
        EXPECT_EQ(Current().context, own.Context());
    }
    // The same module starts normally once the platform behaves again.
    EXPECT_EQ(host.GlobalSetup(), 0);
    EXPECT_EQ(host.GlobalSetdown(), 0);
    EXPECT_EQ(PlatformTest_LiveCounts(), withHostContext);
}

// Needs smart render: each render thread gets a render-thread holder of its own.
TEST_F(GlobalSetupHostTest, SetdownAfterRendersOnThreeThreadsReleasesEveryHolder) {
    HostOwnContext own;
    const PlatformLiveCounts withHostContext = PlatformTest_LiveCounts();
    ASSERT_EQ(host.GlobalSetup(), 0);
    ASSERT_EQ(host.ParamsSetup(), 0);
    const std::vector<HGLRC> created = test_support::CreatedContexts();
    ASSERT_FALSE(created.empty());
    const HGLRC processWide = created.back();

    // The render threads stay alive, like a host's thread pool, until set-down is over.
    constexpr int kRenderThreads = 3;
    std::mutex mutex;
    std::condition_variable changed;
    int rendered = 0;
    bool setdownDone = false;
    std::vector<hostapi::HostError> results(kRenderThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRenderThreads; ++i) {
        threads.emplace_back([&, i] {
            testhost::GuardedWorld input(8, 6, testhost::PixelDepth::k8);
            testhost::GuardedWorld output(8, 6, testhost::PixelDepth::k8);
            input.Fill(255, 200, 100, 50);
            testhost::RenderCall render{&input, &output};
            results[i] = host.SmartRender(render);
            std::unique_lock<std::mutex> lock(mutex);
            ++rendered;
            changed.notify_all();
            changed.wait(lock, [&] { return setdownDone; });
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return rendered == kRenderThreads; });
    }
    for (int i = 0; i < kRenderThreads; ++i) {
        EXPECT_EQ(results[i], 0) << "render thread " << i;
    }
    EXPECT_EQ(PlatformTest_LiveCounts().contexts, withHostContext.contexts + (1 + kRenderThreads) * kCounted);
    test_support::ForgetDeletedContexts();

    ASSERT_EQ(host.GlobalSetdown(), 0);
    // Every context is deleted by set-down itself, while the render threads still live; the share source
    // goes last.
    EXPECT_EQ(PlatformTest_LiveCounts().contexts, withHostContext.contexts);
    const std::vector<HGLRC> deleted = test_support::DeletedContexts();
    EXPECT_EQ(deleted.size(), 1u + kRenderThreads);
    EXPECT_TRUE(!deleted.empty() && deleted.back() == processWide);
    EXPECT_EQ(Current().context, own.Context());
    EXPECT_EQ(Current().deviceContext, own.DeviceContext());

    {
        std::lock_guard<std::mutex> lock(mutex);
        setdownDone = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(PlatformTest_LiveCounts(), withHostContext) << "nothing is left once the render threads ended";
}

// The process's first global set-up and first render both fail as the platform refuses to make their context
// current; set-down then destroys the render thread's holder, which never had a context. Later starts must
// not inherit anything of that: glbinding resolves its functions once per process and never looks again, and
// a look-up without a context current finds nothing on Windows.
[[noreturn]] void FailTheFirstStartsThenSetUpAndRender() {
    testhost::Host host(TARNVELL_PLUGIN_PATH);
    test_support::StartModuleContextLog(TARNVELL_PLUGIN_PATH);
    test_support::FailModuleMakeCurrent(true);
    RequireOrExit(host.GlobalSetup() == 4, "the first set-up fails");
    RequireOrExit(host.ParamsSetup() == 0, "parameter set-up");
    RequireOrExit(test_support::RenderSmallFrame(host) == 4, "the first render fails");
    RequireOrExit(host.GlobalSetdown() == 0, "set-down after the failed starts");
    test_support::FailModuleMakeCurrent(false);
    RequireOrExit(host.GlobalSetup() == 0, "a later set-up succeeds");
    RequireOrExit(test_support::RenderSmallFrame(host) == 0, "a later render succeeds");
    RequireOrExit(host.GlobalSetdown() == 0, "the last set-down");
    RequireOrExit(test_support::LookupsWithoutContext() == 0,
                  "no OpenGL entry point looked up without a context");
    std::exit(0);
}

TEST(FirstStartInProcessHostTest, AFailedFirstStartLeavesLaterStartsWorking) {
    // A process of its own, in which the module has done nothing yet: gtest runs this binary again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FailTheFirstStartsThenSetUpAndRender(), testing::ExitedWithCode(0), "^$");
}

} // namespace
