// Starting holders on real contexts: the start-up report, class names, and every failing platform step.
#include <memory>
#include <string>
#include <vector>

#include <glbinding/gl/enum.h>
#include <glbinding/gl/functions.h>
#include <gtest/gtest.h>

#include "opengl/gl_base.h"
#include "tests/opengl/gl_test_support.h"

namespace {

using tarnvell_test::StartCapturingOutput;
using tarnvell_test::StartOutcome;
using TarnvellGL::TarnvellGL_EffectCommonData;
using TarnvellGL::TarnvellGL_EffectRenderData;

class ContextStartupTest : public tarnvell_test::GlLayerTest {};

// The report as this test expects it from the current context, asked of OpenGL directly.
std::string ExpectedReport() {
    gl::GLint major = -1;
    gl::GLint minor = -1;
    gl::glGetIntegerv(gl::GL_MAJOR_VERSION, &major);
    gl::glGetIntegerv(gl::GL_MINOR_VERSION, &minor);
    const std::string vendor = reinterpret_cast<const char*>(gl::glGetString(gl::GL_VENDOR));
    const std::string renderer = reinterpret_cast<const char*>(gl::glGetString(gl::GL_RENDERER));
    // The revision of the OpenGL registry that Debian's glbinding 2.1.1 was generated from.
    return "\n"
           "OpenGL Version:  " +
           std::to_string(major) + "." + std::to_string(minor) +
           "\n"
           "OpenGL Vendor:   " +
           vendor +
           "\n"
           "OpenGL Renderer: " +
           renderer +
           "\n"
           "OpenGL Revision: 32957 (gl.xml)\n"
           "\n";
}

TEST_F(ContextStartupTest, LegacyAndSharedStartsPrintTheSixLineReportAndLeaveTheirContextCurrent) {
    TarnvellGL::SavedGLContext hostHadNone;
    TarnvellGL_EffectCommonData common;
    const StartOutcome legacy = StartCapturingOutput(common, nullptr);
    ASSERT_EQ(legacy.faultCode, 0);
    EXPECT_EQ(wglGetCurrentContext(), common.glContext);
    EXPECT_EQ(wglGetCurrentDC(), common.deviceContext);
    EXPECT_EQ(legacy.printed, ExpectedReport());
    EXPECT_FALSE(common.extensions.empty());
    EXPECT_FALSE(common.started) << "only the effect sets it";

    TarnvellGL_EffectRenderData render;
    const StartOutcome shared = StartCapturingOutput(render, &common);
    ASSERT_EQ(shared.faultCode, 0);
    EXPECT_EQ(wglGetCurrentContext(), render.glContext);
    EXPECT_EQ(shared.printed, ExpectedReport());
    tarnvell_test::ExpectNoGLError("after the starts");
    // Each start has its own class, window, device context and context.
    EXPECT_TRUE(tarnvell_test::LiveCountsAre({2, 2, 2, 2}));
}

constexpr const char* kClassPrefix = "Tarnvell";

// The number in a holder's class name.
long ClassNumber(const std::string& className) {
    EXPECT_EQ(className.rfind(kClassPrefix, 0), 0u) << className;
    return std::stol(className.substr(std::string(kClassPrefix).size()));
}

// A class registered under the name the next start will take, so that the start's own registration
// fails, as Windows itself makes it: as an earlier load of the module leaves it, with a window of it still
// alive on a thread that lives on, or without one once that thread ended. Released when it ends.
class TakenClassName {
  public:
    TakenClassName(long number, bool withWindow) : name_(kClassPrefix + std::to_string(number)) {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = name_.c_str();
        EXPECT_NE(RegisterClassExA(&windowClass), 0) << name_;
        if (withWindow) {
            window_ = CreateWindowExA(0, name_.c_str(), "left", WS_OVERLAPPED, 0, 0, 8, 8, nullptr, nullptr,
                                      nullptr, nullptr);
            EXPECT_NE(window_, nullptr) << name_;
        }
    }
    ~TakenClassName() {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
        if (tarnvell_test::ClassRegistered(name_)) {
            UnregisterClassA(name_.c_str(), GetModuleHandleA(nullptr));
        }
    }
    TakenClassName(const TakenClassName&) = delete;
    TakenClassName& operator=(const TakenClassName&) = delete;

  private:
    std::string name_;
    HWND window_ = nullptr;
};

TEST_F(ContextStartupTest, EveryStartTakesTheNextClassNumberAlsoWhenItFails) {
    TarnvellGL_EffectCommonData first;
    TarnvellGL_EffectCommonData failingLate;
    TarnvellGL_EffectCommonData third;
    TarnvellGL::SavedGLContext saved;
    ASSERT_EQ(StartCapturingOutput(first, nullptr).faultCode, 0);
    const long number = ClassNumber(first.windowClassName);
    // Only the stand-in can make the make-current fail; on Windows this start succeeds.
    PlatformTest_FailCall("wglMakeCurrent", PlatformFailOnce);
    ASSERT_EQ(StartCapturingOutput(failingLate, nullptr).faultCode, kPlatformControlsAvailable ? 1 : 0);
    ASSERT_EQ(StartCapturingOutput(third, nullptr).faultCode, 0);

    EXPECT_EQ(first.windowClassName, kClassPrefix + std::to_string(number));
    EXPECT_EQ(failingLate.windowClassName, kClassPrefix + std::to_string(number + 1));
    EXPECT_EQ(third.windowClassName, kClassPrefix + std::to_string(number + 2));
}

// A class registered under the next number whose window lives on (an earlier load of the module leaves its
// classes behind when its render threads live on) is passed over: the start takes the number after it
// and succeeds, and the holder never unregisters the class that is not its own.
TEST_F(ContextStartupTest, AClassNameTakenAlreadyIsPassedOverAndLeftRegistered) {
    const auto common = tarnvell_test::StartProcessWideHolder();
    long lastNumber = ClassNumber(common->windowClassName);
    for (const TarnvellGL_EffectCommonData* shareFrom :
         {static_cast<const TarnvellGL_EffectCommonData*>(nullptr),
          static_cast<const TarnvellGL_EffectCommonData*>(common.get())}) {
        SCOPED_TRACE(shareFrom == nullptr ? "legacy start" : "shared start");
        TakenClassName takenNext(lastNumber + 1, true);
        TakenClassName takenAfter(lastNumber + 2, true);
        {
            TarnvellGL::SavedGLContext saved;
            TarnvellGL_EffectRenderData holder;
            const StartOutcome outcome = StartCapturingOutput(holder, shareFrom);
            EXPECT_EQ(outcome.faultCode, 0);
            EXPECT_NE(outcome.printed, "");
            EXPECT_EQ(holder.windowClassName, kClassPrefix + std::to_string(lastNumber + 3));
            EXPECT_TRUE(tarnvell_test::LiveCountsAre({4, 4, 2, 2}));
            lastNumber = ClassNumber(holder.windowClassName);
        }
        EXPECT_TRUE(tarnvell_test::ClassRegistered(kClassPrefix + std::to_string(lastNumber - 2)));
        EXPECT_TRUE(tarnvell_test::ClassRegistered(kClassPrefix + std::to_string(lastNumber - 1)));
        EXPECT_FALSE(tarnvell_test::ClassRegistered(kClassPrefix + std::to_string(lastNumber)));
    }
}

// A class an earlier load left registered after its window went with its thread (the load was gone by
// then, so nothing else would ever unregister it) is unregistered by the start that comes to its name,
// which takes the name itself: such classes never pile up across loads.
TEST_F(ContextStartupTest, AClassNameLeftWithoutAWindowIsTakenBack) {
    const auto common = tarnvell_test::StartProcessWideHolder();
    const long number = ClassNumber(common->windowClassName) + 1;
    TakenClassName left(number, false);
    {
        TarnvellGL::SavedGLContext saved;
        TarnvellGL_EffectRenderData holder;
        EXPECT_EQ(StartCapturingOutput(holder, common.get()).faultCode, 0);
        EXPECT_EQ(holder.windowClassName, kClassPrefix + std::to_string(number));
        EXPECT_TRUE(tarnvell_test::LiveCountsAre({2, 2, 2, 2}));
    }
    EXPECT_FALSE(tarnvell_test::ClassRegistered(kClassPrefix + std::to_string(number)))
        << "the holder's own now, released with it";
}

// How a row makes its platform call fail: forced through the stand-in (so only there), or by a state
// that Windows itself refuses.
enum class Trigger {
    Forced,
    StaleShareContext, // the share source's context handle has been deleted
};

// What a start failing at one platform call leaves in the holder and alive in the platform.
struct FailureRow {
    const char* call;
    bool shared; // the start has a share source
    bool leavesClass;
    bool leavesWindow;
    bool leavesDeviceContext;
    Trigger trigger = Trigger::Forced;
};

TEST_F(ContextStartupTest, EachFailingPlatformStepThrowsFaultOneAndLeavesTheHolderRestartable) {
    const FailureRow rows[] = {
        {"RegisterClassExA", false, false, false, false},
        {"CreateWindowExA", false, true, false, false},
        {"GetDC", false, true, true, false},
        {"ChoosePixelFormat", false, true, true, true},
        {"SetPixelFormat", false, true, true, true},
        {"wglCreateContext", false, true, true, true},
        {"wglMakeCurrent", false, true, true, true},
        {"wglGetProcAddress", false, true, true, true},
        {"RegisterClassExA", true, false, false, false},
        {"CreateWindowExA", true, true, false, false},
        {"ChoosePixelFormat", true, true, true, true},
        {"SetPixelFormat", true, true, true, true},
        {"wglCreateContextAttribsARB", true, true, true, true},
        {"wglMakeCurrent", true, true, true, true},
        {"wglShareLists", true, true, true, true},
        {"wglShareLists", true, true, true, true, Trigger::StaleShareContext},
    };
    const auto common = tarnvell_test::StartProcessWideHolder();
    const PlatformLiveCounts commonOnly{1, 1, 1, 1};
    // A share source whose context is gone: its handle stays as a deleted one.
    TarnvellGL_EffectCommonData staleSource;
    {
        TarnvellGL::SavedGLContext saved;
        TarnvellGL_EffectCommonData gone;
        ASSERT_EQ(StartCapturingOutput(gone, nullptr).faultCode, 0);
        staleSource.glContext = gone.glContext;
    }
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(std::string(row.call) + (row.shared ? " (shared start)" : " (legacy start)") +
                     (row.trigger == Trigger::Forced ? "" : " by a state Windows refuses"));
        // Forced rows need the stand-in; on Windows only the rows that Windows itself refuses run.
        if (row.trigger == Trigger::Forced && !kPlatformControlsAvailable) {
            continue;
        }
        const TarnvellGL_EffectCommonData* shareFrom = row.shared ? common.get() : nullptr;
        {
            TarnvellGL::SavedGLContext saved;
            TarnvellGL_EffectRenderData holder;
            if (row.trigger == Trigger::Forced) {
                PlatformTest_FailCall(row.call, PlatformFailOnce);
            }
            const StartOutcome failed = StartCapturingOutput(
                holder, row.trigger == Trigger::StaleShareContext ? &staleSource : shareFrom);
            PlatformTest_Reset();
            EXPECT_EQ(failed.faultCode, 1);
            EXPECT_EQ(failed.printed, "") << "a failed start prints no report";
            EXPECT_EQ(holder.glContext, nullptr);
            EXPECT_EQ(holder.window != nullptr, row.leavesWindow);
            EXPECT_EQ(holder.deviceContext != nullptr, row.leavesDeviceContext);
            // A context made before the failing step is deleted, not left alive or current.
            const PlatformLiveCounts afterFailure{
                commonOnly.classes + (row.leavesClass ? 1 : 0),
                commonOnly.windows + (row.leavesWindow ? 1 : 0),
                commonOnly.deviceContexts + (row.leavesDeviceContext ? 1 : 0), commonOnly.contexts};
            EXPECT_TRUE(tarnvell_test::LiveCountsAre(afterFailure));
            EXPECT_EQ(tarnvell_test::ClassRegistered(holder.windowClassName), row.leavesClass);
            EXPECT_EQ(wglGetCurrentContext(), nullptr);

            // Starting again replaces (and releases) what the failed attempt left.
            const std::string failedClassName = holder.windowClassName;
            const HWND failedWindow = holder.window;
            const StartOutcome restarted = StartCapturingOutput(holder, shareFrom);
            EXPECT_EQ(restarted.faultCode, 0);
            EXPECT_NE(restarted.printed, "");
            EXPECT_NE(holder.windowClassName, failedClassName);
            EXPECT_FALSE(tarnvell_test::ClassRegistered(failedClassName));
            if (failedWindow != nullptr) {
                EXPECT_EQ(IsWindow(failedWindow), 0);
            }
            EXPECT_TRUE(tarnvell_test::LiveCountsAre({2, 2, 2, 2}));
        }
        EXPECT_TRUE(tarnvell_test::LiveCountsAre(commonOnly))
            << "the holder's destruction releases everything";
    }
    staleSource.glContext = nullptr;
}

TEST_F(ContextStartupTest, ALegacyStartWhoseDriverLacksTheContextEntryPointFailsAfterAnEarlierStart) {
    // Only the stand-in can hide a driver's entry point.
    TARNVELL_REQUIRE_STANDIN();
    // The process-wide start has stored the entry point; this driver lists the extension but gives none.
    const auto common = tarnvell_test::StartProcessWideHolder();
    {
        TarnvellGL::SavedGLContext saved;
        TarnvellGL_EffectCommonData holder;
        PlatformTest_HideEntryPoint("wglCreateContextAttribsARB");
        const StartOutcome failed = StartCapturingOutput(holder, nullptr);
        PlatformTest_Reset();
        EXPECT_EQ(failed.faultCode, 1);
        EXPECT_EQ(failed.printed, "");
        EXPECT_EQ(holder.glContext, nullptr);
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
        EXPECT_EQ(PlatformTest_LiveCounts().contexts, 1) << "only the process-wide context is alive";

        // With the driver whole again the next legacy start finds the entry point and shared starts work.
        ASSERT_EQ(StartCapturingOutput(holder, nullptr).faultCode, 0);
        TarnvellGL_EffectRenderData render;
        EXPECT_EQ(StartCapturingOutput(render, common.get()).faultCode, 0);
    }
}

TEST_F(ContextStartupTest, FailedStartsAreDestructibleWithoutARestart) {
    // Windows lets no step after the class registration fail on demand.
    TARNVELL_REQUIRE_STANDIN();
    for (const char* call : {"CreateWindowExA", "SetPixelFormat", "wglGetProcAddress"}) {
        SCOPED_TRACE(call);
        {
            TarnvellGL::SavedGLContext saved;
            TarnvellGL_EffectCommonData holder;
            PlatformTest_FailCall(call, PlatformFailOnce);
            EXPECT_EQ(StartCapturingOutput(holder, nullptr).faultCode, 1);
            PlatformTest_Reset();
        }
        tarnvell_test::ExpectNothingAlive();
    }
}

TEST_F(ContextStartupTest, AShareSourceWithoutContextTakesTheLegacyPath) {
    const auto common = tarnvell_test::StartProcessWideHolder();
    TarnvellGL_EffectCommonData emptySource;
    TarnvellGL::SavedGLContext saved;
    TarnvellGL_EffectRenderData render;
    gl::GLuint commonTexture = 0;
    {
        TarnvellGL::SavedGLContext inCommon;
        tarnvell_test::MakeHolderCurrent(*common);
        commonTexture = tarnvell_test::MakeFloatTexture(1, 1, std::vector<float>(4, 0.5f));
    }
    PlatformTest_ResetCallCounts();
    const StartOutcome outcome = StartCapturingOutput(render, &emptySource);
    EXPECT_EQ(outcome.faultCode, 0);
    EXPECT_NE(outcome.printed, "");
    // A legacy context shares nothing: the process-wide context's texture is no name here.
    EXPECT_EQ(gl::glIsTexture(commonTexture), gl::GL_FALSE);
    if (kPlatformControlsAvailable) {
        EXPECT_EQ(PlatformTest_CallCount("wglCreateContext"), 1);
        EXPECT_EQ(PlatformTest_CallCount("wglCreateContextAttribsARB"), 0);
        EXPECT_EQ(PlatformTest_CallCount("wglShareLists"), 0);
    }
    tarnvell_test::MakeHolderCurrent(*common);
    gl::glDeleteTextures(1, &commonTexture);
}

} // namespace
