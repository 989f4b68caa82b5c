// The entry point through the simulated host: its one export, the about text, the dispatch of every
// command code and the conversion of thrown integers into the command's result.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testhost/host.h"
#include "testhost/module_file.h"

namespace {

using testhost::Host;
namespace calls = testhost::calls;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

// One host and one loaded module for the whole suite, as a real host keeps an effect loaded; each test
// starts from a clean record and no chosen faults.
class EntryPointHostTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { sharedHost = new Host(TARNVELL_PLUGIN_PATH); }
    static void TearDownTestSuite() {
        delete sharedHost;
        sharedHost = nullptr;
    }
    void SetUp() override {
        host.ClearFaults();
        host.ClearCalls();
        host.ClearViolations();
        host.SetBasicSuitePresent(true);
        host.SetSequenceData(nullptr);
        host.OutData() = hostapi::HostOutData{};
        host.ResetParams();
    }
    void TearDown() override {
        EXPECT_TRUE(host.OutstandingSuites().empty()) << Joined(host.OutstandingSuites());
        EXPECT_TRUE(host.CheckIntegrity().empty()) << Joined(host.CheckIntegrity());
    }

    static Host* sharedHost;
    Host& host = *sharedHost;
};
Host* EntryPointHostTest::sharedHost = nullptr;

// Runs commands on a host thread of their own, as a host's render and UI threads do; the OpenGL work of
// global set-up and smart render then never touches the test's main thread.
template <typename Work> void OnHostThread(Work work) {
    std::thread thread(work);
    thread.join();
}

TEST(EntryPointExportTest, TheModuleExportsEffectMainAndNothingElse) {
    const std::vector<std::string> exported = testhost::ModuleFile(TARNVELL_PLUGIN_PATH).ExportedNames();
    EXPECT_EQ(exported, std::vector<std::string>{"EffectMain"}) << Joined(exported);
}

constexpr const char* kAboutStart =
    "Tarnvell v2.1\rSeparates color channels and transforms them independantly.\n";

TEST_F(EntryPointHostTest, AboutPrintsNameVersionAndDescriptionThroughTheAnsiSuite) {
    ASSERT_EQ(host.About(), 0);
    const std::string message = host.ReturnMessage();
    EXPECT_EQ(message.rfind(kAboutStart, 0), 0u) << message;
    EXPECT_EQ(message.back(), '\n') << "every description line ends with a line feed";
    EXPECT_EQ(host.Recorder().CallNames(),
              (std::vector<std::string>{calls::kAcquireSuite, calls::kFormattedPrint, calls::kReleaseSuite}));
    const std::vector<testhost::CallRecord> acquired = host.Recorder().CallsNamed(calls::kAcquireSuite);
    ASSERT_EQ(acquired.size(), 1u);
    EXPECT_EQ(acquired[0].text, "PF ANSI Suite");
    EXPECT_EQ(acquired[0].version, 1);
    EXPECT_EQ(host.Recorder().CallsNamed(calls::kFormattedPrint)[0].text, "%s v%d.%d\r%s");
    EXPECT_EQ(host.OutData().outFlags, 0) << "about shows its text as information, not as an error";
}

TEST_F(EntryPointHostTest, AboutAnswersZeroEvenWhenThePrintFails) {
    host.FailCall(calls::kFormattedPrint, 9);
    EXPECT_EQ(host.About(), 0);
    EXPECT_EQ(host.ReturnMessage(), "");
    EXPECT_EQ(host.CountCalls(calls::kReleaseSuite), 1u);
}

struct MissingSuiteCase {
    const char* name;
    void (*arrange)(Host&);
};

const MissingSuiteCase kMissingForAbout[] = {
    {"NoBasicSuite", [](Host& host) { host.SetBasicSuitePresent(false); }},
    {"AnsiSuiteRefused", [](Host& host) { host.MakeSuiteUnavailable("PF ANSI Suite", 1); }},
    {"AnsiSuiteNull",
     [](Host& host) {
         host.MakeSuiteUnavailable("PF ANSI Suite", 1, testhost::SuiteUnavailable::kNullSuite);
     }},
};

TEST_F(EntryPointHostTest, AboutWithoutItsSuitesIs516AndWritesNoMessage) {
    for (const MissingSuiteCase& missing : kMissingForAbout) {
        SCOPED_TRACE(missing.name);
        host.ClearFaults();
        host.SetBasicSuitePresent(true);
        host.ClearCalls();
        missing.arrange(host);
        EXPECT_EQ(host.About(), 516);
        EXPECT_EQ(host.ReturnMessage(), "");
        EXPECT_EQ(host.CountCalls(calls::kFormattedPrint), 0u);
        EXPECT_EQ(host.CountCalls(calls::kReleaseSuite), 0u)
            << "nothing was acquired, so nothing is released";
    }
}

TEST_F(EntryPointHostTest, UnlistedCodesAnswerZeroAndReachNoHandler) {
    ASSERT_EQ(host.ParamsSetup(), 0);
    const int32_t codes[] = {2, 5, 6, 12, 13, 15, 21, 22, 25, 26, 1000, -1, -24, INT32_MIN, INT32_MAX};
    // An extra block that no handler could read without being noticed.
    int32_t poison[16];
    std::fill(std::begin(poison), std::end(poison), 0x7F7F7F7F);
    for (int32_t code : codes) {
        SCOPED_TRACE(code);
        host.ClearCalls();
        host.OutData().outFlags = 0;
        EXPECT_EQ(host.Send(code, poison), 0);
        EXPECT_TRUE(host.Recorder().CallNames().empty()) << "first call: " << host.Recorder().CallNames()[0];
        EXPECT_EQ(host.OutData().version, 0u);
        EXPECT_EQ(host.OutData().outFlags, 0);
    }
}

// Each listed code reaches its own handler: the first sign of it in the host is the handler's own.
struct DispatchCase {
    int32_t code;
    const char* firstCall; // the first host call the handler makes
};

TEST_F(EntryPointHostTest, EachListedCodeReachesItsHandler) {
    OnHostThread([&] {
        const DispatchCase cases[] = {
            {0, calls::kAcquireSuite},  // about: the ANSI suite
            {4, calls::kAnsiCopy},      // parameter set-up: the first name
            {14, calls::kAcquireSuite}, // update parameter interface: the interface suite
            {3, calls::kDisposeHandle}, // global set-down: the sequence data handed in
        };
        const size_t handlesBefore = host.LiveHandleCount();
        ASSERT_EQ(host.GlobalSetup(), 0);
        EXPECT_EQ(host.OutData().version, 0x00108001u) << "command 1 is global set-up";
        for (const DispatchCase& dispatch : cases) {
            SCOPED_TRACE(dispatch.code);
            host.SetSequenceData(host.NewHandle(8));
            host.ClearCalls();
            EXPECT_EQ(host.Send(dispatch.code), 0);
            const std::vector<std::string> names = host.Recorder().CallNames();
            ASSERT_FALSE(names.empty());
            EXPECT_EQ(names[0], dispatch.firstCall);
        }
        EXPECT_EQ(host.LiveHandleCount(), handlesBefore + 3)
            << "only global set-down disposed its sequence data";
        host.SetSequenceData(nullptr);

        testhost::PreRenderCall preRender;
        preRender.request.rect = {0, 0, 4, 4};
        host.ClearCalls();
        EXPECT_EQ(host.SmartPreRender(preRender), 0);
        EXPECT_TRUE(preRender.layerCheckedOut) << "command 23 is smart pre-render";

        host.ClearCalls();
        testhost::RenderCall render; // no worlds: the check-out gives none
        host.FailCall(calls::kCheckoutLayerPixels, 5, 1);
        EXPECT_EQ(host.SmartRender(render), 5) << "command 24 is smart render";
        EXPECT_EQ(host.Recorder().CallsNamed(calls::kAcquireSuite).at(0).text, "PF World Suite");
        EXPECT_EQ(host.GlobalSetdown(), 0);
    });
}

// An integer thrown far below EffectMain is the command's result, and every suite acquired on the way is
// released as it passes.
struct DeepThrowCase {
    const char* name;
    const char* suite;
    int32_t version;
    hostapi::HostError (*send)(Host&);
};

const DeepThrowCase kDeepThrows[] = {
    {"HidingWithoutTheDynamicStreamSuite", "AEGP Dynamic Stream Suite", 2,
     [](Host& host) { return host.UpdateParamsUI(); }},
    {"PreRenderWithoutTheLayerSuite", "AEGP Layer Suite", 13,
     [](Host& host) {
         testhost::PreRenderCall call;
         call.request.rect = {0, 0, 8, 8};
         return host.SmartPreRender(call);
     }},
    {"FloatRenderWithoutTheFloatIterateSuite", "PF iterateFloat Suite", 1,
     [](Host& host) {
         testhost::GuardedWorld input(4, 3, testhost::PixelDepth::kFloat);
         testhost::GuardedWorld output(4, 3, testhost::PixelDepth::kFloat);
         testhost::RenderCall call{&input, &output};
         return host.SmartRender(call);
     }},
};

TEST_F(EntryPointHostTest, AnIntegerThrownDeepInsideAHandlerIsTheResult) {
    OnHostThread([&] {
        ASSERT_EQ(host.GlobalSetup(), 0);
        ASSERT_EQ(host.ParamsSetup(), 0);
        for (const DeepThrowCase& deep : kDeepThrows) {
            SCOPED_TRACE(deep.name);
            host.ClearFaults();
            host.MakeSuiteUnavailable(deep.suite, deep.version);
            host.ClearCalls();
            EXPECT_EQ(deep.send(host), 516);
            const auto acquires = host.Recorder().CallsNamed(calls::kAcquireSuite);
            EXPECT_TRUE(std::any_of(acquires.begin(), acquires.end(), [&](const testhost::CallRecord& call) {
                return call.text == deep.suite;
            })) << "the handler asked for the missing suite";
            EXPECT_TRUE(host.OutstandingSuites().empty()) << Joined(host.OutstandingSuites());
        }
        host.ClearFaults();
        EXPECT_EQ(host.GlobalSetdown(), 0);
    });
}

TEST_F(EntryPointHostTest, AboutOnManyThreadsAtOnceKeepsEachCallItsOwnSuites) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 25;
    const int64_t acquiredBefore = host.SuiteAcquireCount("PF ANSI Suite", 1);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                failures += host.About() != 0 ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(host.SuiteAcquireCount("PF ANSI Suite", 1), acquiredBefore + kThreads * kCalls);
    EXPECT_EQ(host.SuiteReleaseCount("PF ANSI Suite", 1), acquiredBefore + kThreads * kCalls);
    EXPECT_EQ(host.ReturnMessage().rfind(kAboutStart, 0), 0u);
}

} // namespace
