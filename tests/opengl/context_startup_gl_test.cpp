// Starting holders on real contexts: the start-up report, class names, and every failing platform step.
#include <string>

#include <glbinding/gl/enum.h>
#include <glbinding/gl/functions.h>
#include <gtest/gtest.h>

#include "opengl/gl_base.h"
#include "tests/opengl/gl_test_support.h"

namespace {

using AESDK_OpenGL::AESDK_OpenGL_EffectCommonData;
using AESDK_OpenGL::AESDK_OpenGL_EffectRenderData;
using tarnvell_test::StartCapturingOutput;
using tarnvell_test::StartOutcome;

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
    AESDK_OpenGL::SavedGLContext hostHadNone;
    AESDK_OpenGL_EffectCommonData common;
    const StartOutcome legacy = StartCapturingOutput(common, nullptr);
    ASSERT_EQ(legacy.faultCode, 0);
    EXPECT_EQ(wglGetCurrentContext(), common.glContext);
    EXPECT_EQ(wglGetCurrentDC(), common.deviceContext);
    EXPECT_EQ(legacy.printed, ExpectedReport());
    EXPECT_FALSE(common.extensions.empty());
    EXPECT_FALSE(common.started) << "only the effect sets it";

    AESDK_OpenGL_EffectRenderData render;
    const StartOutcome shared = StartCapturingOutput(render, &common);
    ASSERT_EQ(shared.faultCode, 0);
    EXPECT_EQ(wglGetCurrentContext(), render.glContext);
    EXPECT_EQ(shared.printed, ExpectedReport());
    tarnvell_test::ExpectNoGLError("after the starts");
    // Each start has its own class, window, device context and context.
    EXPECT_EQ(PlatformTest_LiveCounts(), (PlatformLiveCounts{2, 2, 2, 2}));
}

TEST_F(ContextStartupTest, EveryStartTakesTheNextClassNumberAlsoWhenItFails) {
    AESDK_OpenGL_EffectCommonData first;
    AESDK_OpenGL_EffectCommonData failing;
    AESDK_OpenGL_EffectCommonData third;
    AESDK_OpenGL::SavedGLContext saved;
    ASSERT_EQ(StartCapturingOutput(first, nullptr).faultCode, 0);
    PlatformTest_FailCall("wglMakeCurrent", PlatformFailOnce);
    ASSERT_EQ(StartCapturingOutput(failing, nullptr).faultCode, 1);
    ASSERT_EQ(StartCapturingOutput(third, nullptr).faultCode, 0);

    const std::string prefix = "Tarnvell";
    ASSERT_EQ(first.windowClassName.rfind(prefix, 0), 0u);
    const long number = std::stol(first.windowClassName.substr(prefix.size()));
    EXPECT_EQ(first.windowClassName, prefix + std::to_string(number));
    EXPECT_EQ(failing.windowClassName, prefix + std::to_string(number + 1));
    EXPECT_EQ(third.windowClassName, prefix + std::to_string(number + 2));
}

// What a start failing at one platform call leaves in the holder and alive in the platform.
struct FailureRow {
    const char* call;
    bool shared; // the start has a share source
    bool leavesClass;
    bool leavesWindow;
    bool leavesDeviceContext;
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
    };
    const auto common = tarnvell_test::StartProcessWideHolder();
    const PlatformLiveCounts commonOnly{1, 1, 1, 1};
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(std::string(row.call) + (row.shared ? " (shared start)" : " (legacy start)"));
        const AESDK_OpenGL_EffectCommonData* shareFrom = row.shared ? common.get() : nullptr;
        {
            AESDK_OpenGL::SavedGLContext saved;
            AESDK_OpenGL_EffectRenderData holder;
            PlatformTest_FailCall(row.call, PlatformFailOnce);
            const StartOutcome failed = StartCapturingOutput(holder, shareFrom);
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
            EXPECT_EQ(PlatformTest_LiveCounts(), afterFailure);
            EXPECT_EQ(wglGetCurrentContext(), nullptr);

            // Starting again replaces (and releases) what the failed attempt left.
            const std::string failedClassName = holder.windowClassName;
            const StartOutcome restarted = StartCapturingOutput(holder, shareFrom);
            EXPECT_EQ(restarted.faultCode, 0);
            EXPECT_NE(restarted.printed, "");
            EXPECT_NE(holder.windowClassName, failedClassName);
            EXPECT_EQ(PlatformTest_LiveCounts(), (PlatformLiveCounts{2, 2, 2, 2}));
        }
        EXPECT_EQ(PlatformTest_LiveCounts(), commonOnly) << "the holder's destruction releases everything";
    }
}

TEST_F(ContextStartupTest, ALegacyStartWhoseDriverLacksTheContextEntryPointFailsAfterAnEarlierStart) {
    // The process-wide start has stored the entry point; this driver lists the extension but gives none.
    const auto common = tarnvell_test::StartProcessWideHolder();
    {
        AESDK_OpenGL::SavedGLContext saved;
        AESDK_OpenGL_EffectCommonData holder;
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
        AESDK_OpenGL_EffectRenderData render;
        EXPECT_EQ(StartCapturingOutput(render, common.get()).faultCode, 0);
    }
}

TEST_F(ContextStartupTest, FailedStartsAreDestructibleWithoutARestart) {
    for (const char* call : {"CreateWindowExA", "SetPixelFormat", "wglGetProcAddress"}) {
        SCOPED_TRACE(call);
        {
            AESDK_OpenGL::SavedGLContext saved;
            AESDK_OpenGL_EffectCommonData holder;
            PlatformTest_FailCall(call, PlatformFailOnce);
            EXPECT_EQ(StartCapturingOutput(holder, nullptr).faultCode, 1);
            PlatformTest_Reset();
        }
        tarnvell_test::ExpectNothingAlive();
    }
}

TEST_F(ContextStartupTest, AShareSourceWithoutContextTakesTheLegacyPath) {
    const auto common = tarnvell_test::StartProcessWideHolder();
    AESDK_OpenGL_EffectCommonData emptySource;
    AESDK_OpenGL::SavedGLContext saved;
    AESDK_OpenGL_EffectRenderData render;
    PlatformTest_ResetCallCounts();
    const StartOutcome outcome = StartCapturingOutput(render, &emptySource);
    EXPECT_EQ(outcome.faultCode, 0);
    EXPECT_NE(outcome.printed, "");
    EXPECT_EQ(PlatformTest_CallCount("wglCreateContext"), 1);
    EXPECT_EQ(PlatformTest_CallCount("wglCreateContextAttribsARB"), 0);
    EXPECT_EQ(PlatformTest_CallCount("wglShareLists"), 0);
}

} // namespace
