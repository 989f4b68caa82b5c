// Holders on real contexts across threads: object sharing, putting the host's context back, releasing
// windows on the thread that made them, and many render threads starting while others draw.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glbinding/gl/bitfield.h>
#include <glbinding/gl/enum.h>
#include <glbinding/gl/functions.h>
#include <gtest/gtest.h>

#include "host_own_context.h"
#include "opengl/gl_base.h"
#include "tests/opengl/gl_test_support.h"

namespace {

using tarnvell_test::StartCapturingOutput;
using TarnvellGL::SavedGLContext;
using TarnvellGL::TarnvellGL_EffectCommonData;
using TarnvellGL::TarnvellGL_EffectRenderData;

class ContextHoldersTest : public tarnvell_test::GlLayerTest {};

// Four distinct texels of a 2 by 2 texture.
std::vector<float> DistinctTexels(float base) {
    std::vector<float> texels;
    for (int i = 0; i < 16; ++i) {
        texels.push_back(base + 0.0625f * static_cast<float>(i));
    }
    return texels;
}

TEST_F(ContextHoldersTest, RenderHolderOnAnotherThreadSharesObjectsWithTheProcessWideContext) {
    const auto common = tarnvell_test::StartProcessWideHolder();
    const std::vector<float> commonTexels = DistinctTexels(0.0f);
    const std::vector<float> renderTexels = DistinctTexels(1.0f);
    gl::GLuint commonTexture = 0;
    {
        SavedGLContext saved;
        tarnvell_test::MakeHolderCurrent(*common);
        commonTexture = tarnvell_test::MakeFloatTexture(2, 2, commonTexels);
        tarnvell_test::ExpectNoGLError("texture in the process-wide context");
    }

    // Set-down lets render holders go on its own thread, after their threads have ended.
    std::shared_ptr<TarnvellGL_EffectRenderData> render = std::make_shared<TarnvellGL_EffectRenderData>();
    gl::GLuint renderTexture = 0;
    std::thread renderThread([&] {
        SavedGLContext saved;
        ASSERT_EQ(StartCapturingOutput(*render, common.get()).faultCode, 0);
        render->EnterRenderContext();
        EXPECT_EQ(tarnvell_test::ReadFloatTexture(commonTexture, 2, 2), commonTexels);
        renderTexture = tarnvell_test::MakeFloatTexture(2, 2, renderTexels);
        tarnvell_test::ExpectNoGLError("render thread");
    });
    renderThread.join();

    {
        SavedGLContext saved;
        tarnvell_test::MakeHolderCurrent(*common);
        EXPECT_EQ(tarnvell_test::ReadFloatTexture(renderTexture, 2, 2), renderTexels);
        gl::glDeleteTextures(1, &commonTexture);
        gl::glDeleteTextures(1, &renderTexture);
        tarnvell_test::ExpectNoGLError("reading back in the process-wide context");
    }
    render.reset();
    EXPECT_TRUE(tarnvell_test::LiveCountsAre({1, 1, 1, 1}));
}

// How the calling thread's current context changes while a SavedGLContext is alive.
enum class Change { None, OtherContext, NoContext, OtherThenBack, DestroyStartedHolder };

TEST_F(ContextHoldersTest, SavedContextPutsTheHostsContextBackAndDoesNothingWhenItIsStillCurrent) {
    const struct {
        const char* what;
        bool hostHasContext;
        Change change;
        long makeCurrentCalls; // by the saved context's end
    } rows[] = {
        {"host context, unchanged", true, Change::None, 0},
        {"host context, current again", true, Change::OtherThenBack, 0},
        {"host context, render context current", true, Change::OtherContext, 1},
        {"host context, none current", true, Change::NoContext, 1},
        {"host context, holder destroyed", true, Change::DestroyStartedHolder, 1},
        {"no host context, unchanged", false, Change::None, 0},
        {"no host context, render context current", false, Change::OtherContext, 1},
        {"no host context, holder destroyed", false, Change::DestroyStartedHolder, 0},
    };
    TarnvellGL_EffectCommonData host;
    TarnvellGL_EffectCommonData other;
    {
        SavedGLContext outer;
        ASSERT_EQ(StartCapturingOutput(host, nullptr).faultCode, 0);
        ASSERT_EQ(StartCapturingOutput(other, nullptr).faultCode, 0);
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const HDC hostDC = row.hostHasContext ? host.deviceContext : nullptr;
        const HGLRC hostGL = row.hostHasContext ? host.glContext : nullptr;
        // Windows refuses to release when nothing is current.
        if (hostGL != nullptr || wglGetCurrentContext() != nullptr) {
            ASSERT_TRUE(wglMakeCurrent(hostDC, hostGL));
        }
        {
            SavedGLContext saved;
            EXPECT_EQ(saved.hostGLContext, hostGL);
            EXPECT_EQ(saved.hostDeviceContext, hostDC);
            switch (row.change) {
            case Change::None:
                break;
            case Change::OtherContext:
                ASSERT_TRUE(wglMakeCurrent(other.deviceContext, other.glContext));
                break;
            case Change::NoContext:
                ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
                break;
            case Change::OtherThenBack:
                ASSERT_TRUE(wglMakeCurrent(other.deviceContext, other.glContext));
                ASSERT_TRUE(wglMakeCurrent(hostDC, hostGL));
                break;
            case Change::DestroyStartedHolder: {
                TarnvellGL_EffectRenderData render;
                ASSERT_EQ(StartCapturingOutput(render, &host).faultCode, 0);
                break;
            }
            }
            if (row.change == Change::DestroyStartedHolder) {
                EXPECT_EQ(wglGetCurrentContext(), nullptr) << "a destroyed holder leaves no context current";
            }
            PlatformTest_ResetCallCounts();
        }
        // Only the stand-in counts calls; on Windows the context checks below carry the row.
        EXPECT_EQ(PlatformTest_CallCount("wglMakeCurrent"),
                  kPlatformControlsAvailable ? row.makeCurrentCalls : 0);
        if (kPlatformControlsAvailable && row.makeCurrentCalls == 0) {
            // Nothing to put back: the two queries are the only platform calls.
            EXPECT_EQ(PlatformTest_CallCount("wglGetCurrentContext"), 1);
            EXPECT_EQ(PlatformTest_CallCount("wglGetCurrentDC"), 1);
        }
        EXPECT_EQ(wglGetCurrentContext(), hostGL);
        EXPECT_EQ(wglGetCurrentDC(), hostDC);
    }
    EXPECT_EQ(wglGetCurrentContext(), nullptr) << "the last row has no host context";
}

TEST_F(ContextHoldersTest, WindowOfAHolderLetGoOnAnotherThreadIsReleasedByTheThreadThatMadeIt) {
    const auto common = tarnvell_test::StartProcessWideHolder();
    auto first = std::make_shared<TarnvellGL_EffectRenderData>();
    auto second = std::make_shared<TarnvellGL_EffectRenderData>();
    std::promise<void> firstStarted, secondStarted, startSecond, endThread;
    std::thread renderThread([&] {
        {
            SavedGLContext saved;
            EXPECT_EQ(StartCapturingOutput(*first, common.get()).faultCode, 0);
        }
        firstStarted.set_value();
        startSecond.get_future().wait();
        {
            SavedGLContext saved;
            EXPECT_EQ(StartCapturingOutput(*second, common.get()).faultCode, 0);
        }
        secondStarted.set_value();
        endThread.get_future().wait();
    });

    firstStarted.get_future().wait();
    const HWND firstWindow = first->window;
    const std::string firstClass = first->windowClassName;
    first.reset();
    // Only the render thread can destroy the window and give back its device context, so they and the
    // class stay for now; the context is gone.
    EXPECT_NE(IsWindow(firstWindow), 0);
    EXPECT_TRUE(tarnvell_test::ClassRegistered(firstClass));
    EXPECT_TRUE(tarnvell_test::LiveCountsAre({2, 2, 2, 1}));

    startSecond.set_value();
    secondStarted.get_future().wait();
    // The thread's next start released the first holder's window and class.
    EXPECT_EQ(IsWindow(firstWindow), 0);
    EXPECT_FALSE(tarnvell_test::ClassRegistered(firstClass));
    EXPECT_TRUE(tarnvell_test::LiveCountsAre({2, 2, 2, 2}));

    endThread.set_value();
    renderThread.join();
    // The ended thread took its window with it; the class goes with the holder.
    EXPECT_EQ(IsWindow(second->window), 0);
    EXPECT_TRUE(tarnvell_test::ClassRegistered(second->windowClassName));
    if (kPlatformControlsAvailable) {
        EXPECT_EQ(PlatformTest_LiveCounts().windows, 1);
        EXPECT_EQ(PlatformTest_LiveCounts().classes, 2);
    }
    const std::string secondClass = second->windowClassName;
    second.reset();
    EXPECT_FALSE(tarnvell_test::ClassRegistered(secondClass));
    EXPECT_TRUE(tarnvell_test::LiveCountsAre({1, 1, 1, 1}));
}

TEST_F(ContextHoldersTest, WindowHandedOverToALiveThreadGoesWhenThatThreadEnds) {
    const auto common = tarnvell_test::StartProcessWideHolder();
    auto render = std::make_shared<TarnvellGL_EffectRenderData>();
    std::promise<void> started, endThread;
    std::thread renderThread([&] {
        {
            SavedGLContext saved;
            EXPECT_EQ(StartCapturingOutput(*render, common.get()).faultCode, 0);
        }
        started.set_value();
        endThread.get_future().wait();
    });
    started.get_future().wait();
    const HWND window = render->window;
    const std::string className = render->windowClassName;
    render.reset();
    EXPECT_NE(IsWindow(window), 0) << "only its thread can destroy it";
    EXPECT_TRUE(tarnvell_test::ClassRegistered(className));
    EXPECT_TRUE(tarnvell_test::LiveCountsAre({2, 2, 2, 1}))
        << "only its thread gives back its device context";
    endThread.set_value();
    renderThread.join();
    EXPECT_EQ(IsWindow(window), 0);
    // On Windows the ending thread only marks its keeper (it ends under the loader lock), and the next
    // start on any thread unregisters the class; the Linux stand-in's keeper releases it as the thread
    // ends.
    TarnvellGL_EffectRenderData next;
    {
        SavedGLContext saved;
        ASSERT_EQ(StartCapturingOutput(next, common.get()).faultCode, 0);
    }
    EXPECT_FALSE(tarnvell_test::ClassRegistered(className));
    EXPECT_TRUE(tarnvell_test::LiveCountsAre({2, 2, 2, 2}));
}

// Entering a context that cannot be made current answers why and makes no OpenGL call possible: it does
// not leave the calling thread in the host's context to draw in. A window already gone is not tried at
// all (its device context handle may belong to another window by now), so the host's context stays
// current; a refused make-current leaves none current, as on Windows (Wine would keep the host's).
TEST_F(ContextHoldersTest, EnteringAContextThatCannotBeMadeCurrentAnswersWhy) {
    const auto common = tarnvell_test::StartProcessWideHolder();
    const struct {
        const char* what;
        bool forcedThroughStandIn;
        TarnvellGL::ContextEntry expected;
    } cases[] = {
        {"its window destroyed by its thread", false, TarnvellGL::ContextEntry::WindowGone},
        {"make-current refused", true, TarnvellGL::ContextEntry::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.forcedThroughStandIn && !kPlatformControlsAvailable) {
            continue;
        }
        // On a thread of its own, whose end releases what its keeper still holds.
        std::thread renderThread([&] {
            TarnvellGL_EffectRenderData holder;
            {
                SavedGLContext saved;
                ASSERT_EQ(StartCapturingOutput(holder, common.get()).faultCode, 0);
            }
            test_support::HostOwnContext hostContext;
            if (c.forcedThroughStandIn) {
                PlatformTest_FailCall("wglMakeCurrent", PlatformFailOnce);
            } else {
                ASSERT_NE(DestroyWindow(holder.window), 0);
            }
            EXPECT_EQ(holder.EnterRenderContext(), c.expected);
            if (c.expected == TarnvellGL::ContextEntry::WindowGone) {
                EXPECT_TRUE(hostContext.IsCurrent());
            } else {
                EXPECT_EQ(wglGetCurrentContext(), nullptr);
            }
            PlatformTest_Reset();
            // The one that can still be entered is entered as usual.
            if (c.expected == TarnvellGL::ContextEntry::Refused) {
                EXPECT_EQ(holder.EnterRenderContext(), TarnvellGL::ContextEntry::Entered);
                EXPECT_EQ(wglGetCurrentContext(), holder.glContext);
            }
        });
        renderThread.join();
        EXPECT_TRUE(tarnvell_test::LiveCountsAre({1, 1, 1, 1}));
    }
}

// A thread's device contexts go with its windows when it ends, and Windows gives the same handle to the
// next window that asks for one; a holder let go later must leave that window's device context alone.
TEST_F(ContextHoldersTest, AHolderLetGoAfterItsThreadEndedLeavesTheNextWindowsDeviceContextAlone) {
    const auto common = tarnvell_test::StartProcessWideHolder();
    auto orphan = std::make_shared<TarnvellGL_EffectRenderData>();
    std::thread renderThread([&] {
        SavedGLContext saved;
        EXPECT_EQ(StartCapturingOutput(*orphan, common.get()).faultCode, 0);
    });
    renderThread.join();
    ASSERT_EQ(IsWindow(orphan->window), 0) << "the ended thread took its window";

    TarnvellGL_EffectRenderData next;
    {
        SavedGLContext saved;
        ASSERT_EQ(StartCapturingOutput(next, common.get()).faultCode, 0);
    }
    const int pixelFormat = GetPixelFormat(next.deviceContext);
    ASSERT_NE(pixelFormat, 0);
    orphan.reset();
    EXPECT_EQ(GetPixelFormat(next.deviceContext), pixelFormat) << "the device context is still the window's";
    SavedGLContext saved;
    EXPECT_TRUE(wglMakeCurrent(next.deviceContext, next.glContext));
    EXPECT_EQ(wglGetCurrentContext(), next.glContext);
}

// One render thread: starts its holder once `startsBefore` threads are drawing, then draws into a target
// of its own until every thread of the round is drawing. Returns the number of wrong pixels read.
int RenderThreadRound(const TarnvellGL_EffectCommonData& common,
                      std::unique_ptr<TarnvellGL_EffectRenderData>& holderOwner, int threadIndex,
                      std::atomic<int>& drawing, int threadCount, bool releaseHere) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (drawing.load() < threadIndex && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    TarnvellGL_EffectRenderData& holder = *holderOwner;
    SavedGLContext saved;
    try {
        holder.OpenHiddenContext(&common);
    } catch (const TarnvellGL::TarnvellGL_Fault&) {
        ++drawing;
        return -1;
    }
    holder.started = true;
    holder.EnterRenderContext();

    constexpr int kSize = 4;
    const std::vector<float> blank(kSize * kSize * 4, 0.0f);
    holder.colourTextures[0] = tarnvell_test::MakeFloatTexture(kSize, kSize, blank);
    gl::glGenFramebuffers(1, &holder.framebuffers[0]);
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, holder.framebuffers[0]);
    gl::glFramebufferTexture2D(gl::GL_FRAMEBUFFER, gl::GL_COLOR_ATTACHMENT0, gl::GL_TEXTURE_2D,
                               holder.colourTextures[0], 0);
    int wrongPixels = TarnvellGL::FramebufferStatusText() == "OK" ? 0 : 1;
    ++drawing;

    std::vector<float> pixels(kSize * kSize * 4);
    for (int frame = 0;
         frame < 3 || (drawing.load() < threadCount && std::chrono::steady_clock::now() < deadline);
         ++frame) {
        const float colour[4] = {static_cast<float>(threadIndex) / 8.0f, static_cast<float>(frame % 7) / 8.0f,
                                 0.25f, 1.0f};
        gl::glClearColor(colour[0], colour[1], colour[2], colour[3]);
        gl::glClear(gl::GL_COLOR_BUFFER_BIT);
        gl::glReadPixels(0, 0, kSize, kSize, gl::GL_RGBA, gl::GL_FLOAT, pixels.data());
        for (size_t i = 0; i < pixels.size(); ++i) {
            wrongPixels += pixels[i] == colour[i % 4] ? 0 : 1;
        }
        wrongPixels += gl::glGetError() == gl::GL_NO_ERROR ? 0 : 1;
    }
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, 0);
    if (releaseHere) {
        holderOwner.reset();
    }
    return wrongPixels;
}

TEST_F(ContextHoldersTest, RenderThreadsStartWhileOthersDrawAndAreLetGoWithoutLeaks) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto common = tarnvell_test::StartProcessWideHolder();
        std::vector<std::unique_ptr<TarnvellGL_EffectRenderData>> holders;
        for (int i = 0; i < kThreads; ++i) {
            holders.push_back(std::make_unique<TarnvellGL_EffectRenderData>());
        }
        std::atomic<int> drawing{0};
        std::vector<int> wrongPixels(kThreads, 0);
        std::vector<std::thread> threads;
        testing::internal::CaptureStdout();
        for (int i = 0; i < kThreads; ++i) {
            // Half the holders go on their own thread, half on this one after their threads ended.
            threads.emplace_back([&, i] {
                wrongPixels[i] = RenderThreadRound(*common, holders[i], i, drawing, kThreads, i % 2 == 0);
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        for (int i = 0; i < kThreads; ++i) {
            EXPECT_EQ(wrongPixels[i], 0) << "thread " << i;
        }
        size_t reports = 0;
        for (size_t at = printed.find("OpenGL Version:  "); at != std::string::npos;
             at = printed.find("OpenGL Version:  ", at + 1)) {
            ++reports;
        }
        EXPECT_EQ(reports, static_cast<size_t>(kThreads)) << "one report per render-thread start";
        holders.clear();
    }
}

} // namespace
