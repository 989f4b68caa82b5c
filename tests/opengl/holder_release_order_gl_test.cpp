// The order in which holders release what they own, for started holders, holders whose start failed
// part-way and holders never started.
#include <functional>
#include <string>
#include <vector>

#include <glbinding/gl/enum.h>
#include <glbinding/gl/functions.h>
#include <gtest/gtest.h>

#include "opengl/gl_base.h"
#include "tests/opengl/gl_test_support.h"
#include "tests/opengl/release_sequence_recorder.h"

namespace {

using TarnvellGL::SavedGLContext;
using TarnvellGL::TarnvellGL_EffectCommonData;
using TarnvellGL::TarnvellGL_EffectRenderData;
using Sequence = std::vector<std::string>;

// The base SetUp runs first, so the platform is reset before the process-wide holder is built in
// common_.
class HolderReleaseOrderTest : public tarnvell_test::GlLayerTest {
  protected:
    void SetUp() override {
        GlLayerTest::SetUp();
        common_ = tarnvell_test::StartProcessWideHolder();
    }
    void TearDown() override {
        // common_ is destroyed before the base TearDown, whose check expects every class, window,
        // device context and context to be gone.
        common_.reset();
        // Handle values can be reused later, so names from this test must not label another test's
        // handles.
        tarnvell_test::ForgetHandleNames();
        GlLayerTest::TearDown();
    }

    // Names the holder's handles "dc", "rc" and "window" in the recorded calls.
    static void NameHolderHandles(const TarnvellGL_EffectCommonData& holder) {
        tarnvell_test::NameHandle(holder.deviceContext, "dc");
        tarnvell_test::NameHandle(holder.glContext, "rc");
        tarnvell_test::NameHandle(holder.window, "window");
    }

    // Destroys the holder while recording; returns the calls made.
    static Sequence RecordDestruction(std::unique_ptr<TarnvellGL_EffectCommonData> holder) {
        // Handles are named before the recorder is built, and the recorder clears earlier calls,
        // so the result holds only this destruction's calls.
        NameHolderHandles(*holder);
        tarnvell_test::ReleaseSequenceRecorder recorder;
        holder.reset();
        return recorder.Calls();
    }

    std::unique_ptr<TarnvellGL_EffectCommonData> common_;
};

// The platform steps of a base part that holds a context, a device context, a window and a class, on the
// thread that made them. Its context is made not current first only where it is current.
Sequence BaseRelease(const std::string& className, bool contextCurrent) {
    // A base part releases in the order context, device context, window, class. For example,
    // BaseRelease("X", true) gives five steps, with wglMakeCurrent(null, null) first.
    Sequence steps{"wglDeleteContext(rc)", "ReleaseDC(window, dc)", "DestroyWindow(window)",
                   "UnregisterClassA(\"" + className + "\", null)"};
    if (contextCurrent) {
        steps.insert(steps.begin(), "wglMakeCurrent(null, null)");
    }
    return steps;
}

Sequence Join(Sequence first, const Sequence& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct ObjectNames {
    gl::GLuint textures[3];
    gl::GLuint framebuffers[3];
    gl::GLuint programs[3];
    gl::GLuint vertexArray;
    gl::GLuint buffer;
};

// Makes real objects in the holder's (current) context for the names the row asks for.
ObjectNames FillObjects(TarnvellGL_EffectRenderData& render, const bool texture[3], const bool framebuffer[3],
                        const bool program[3], bool vertexArray, bool buffer) {
    // Zero-initialised, so any field the row does not fill stays 0.
    ObjectNames made{};
    for (int i = 0; i < 3; ++i) {
        if (texture[i]) {
            // Names go straight into the holder's fields, so the holder owns them and deletes
            // them. Binding is what turns a generated name into an object that glIsTexture and the
            // other glIs* queries report.
            gl::glGenTextures(1, &render.colourTextures[i]);
            gl::glBindTexture(gl::GL_TEXTURE_2D, render.colourTextures[i]);
        }
        if (framebuffer[i]) {
            gl::glGenFramebuffers(1, &render.framebuffers[i]);
            gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, render.framebuffers[i]);
        }
        // Copied for every slot, so the checks after destruction can still use the names once the
        // holder is gone.
        made.textures[i] = render.colourTextures[i];
        made.framebuffers[i] = render.framebuffers[i];
    }
    gl::GLuint* programs[3] = {&render.channelProgram, &render.blurXProgram, &render.blurYProgram};
    for (int i = 0; i < 3; ++i) {
        *programs[i] = program[i] ? gl::glCreateProgram() : 0;
        made.programs[i] = *programs[i];
    }
    if (vertexArray) {
        gl::glGenVertexArrays(1, &render.quadVertexArray);
        gl::glBindVertexArray(render.quadVertexArray);
    }
    if (buffer) {
        gl::glGenBuffers(1, &render.quadVertexBuffer);
        gl::glBindBuffer(gl::GL_ARRAY_BUFFER, render.quadVertexBuffer);
    }
    // Unbinding everything leaves the context at its default bindings before the holder is
    // destroyed.
    gl::glBindTexture(gl::GL_TEXTURE_2D, 0);
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, 0);
    gl::glBindVertexArray(0);
    gl::glBindBuffer(gl::GL_ARRAY_BUFFER, 0);
    made.vertexArray = render.quadVertexArray;
    made.buffer = render.quadVertexBuffer;
    tarnvell_test::ExpectNoGLError("making the holder's objects");
    return made;
}

TEST_F(HolderReleaseOrderTest, StartedRenderHolderDeletesItsObjectsThenReleasesItsContextAndWindow) {
    const bool all[3] = {true, true, true};
    const bool none[3] = {false, false, false};
    const bool middleOnly[3] = {false, true, false};
    const bool outer[3] = {true, false, true};
    const struct {
        const char* what;
        const bool* textures;
        const bool* framebuffers;
        const bool* programs;
        bool vertexArray;
        bool buffer;
        // A name of 0 produces no deletion call. Textures and framebuffers are deleted slot by
        // slot, then programs, then the buffer and the vertex array. For middleOnly textures and
        // outer framebuffers and programs this gives framebuffer, texture, framebuffer, then two
        // programs.
        Sequence glDeletions;
        bool ownContextFails = false; // its make-current fails: the names would reach no context of its own
    } rows[] = {
        {"every object",
         all,
         all,
         all,
         true,
         true,
         {"glDeleteTextures", "glDeleteFramebuffers", "glDeleteTextures", "glDeleteFramebuffers",
          "glDeleteTextures", "glDeleteFramebuffers", "glDeleteProgram", "glDeleteProgram", "glDeleteProgram",
          "glDeleteBuffers", "glDeleteVertexArrays"}},
        {"targets never built", none, none, none, false, false, {}},
        // The buffer's deletion follows the vertex array's name, not its own.
        {"some names 0, buffer without vertex array",
         middleOnly,
         outer,
         outer,
         false,
         true,
         {"glDeleteFramebuffers", "glDeleteTextures", "glDeleteFramebuffers", "glDeleteProgram",
          "glDeleteProgram"}},
        {"vertex array without buffer",
         none,
         none,
         middleOnly,
         true,
         false,
         {"glDeleteProgram", "glDeleteBuffers", "glDeleteVertexArrays"}},
        {"own context cannot be made current", all, all, all, true, true, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ObjectNames made{};
        Sequence recorded;
        std::string className;
        {
            SavedGLContext saved;
            auto render = std::make_unique<TarnvellGL_EffectRenderData>();
            // A successful start leaves the render holder's context current, and FillObjects makes
            // its objects in that context.
            ASSERT_EQ(tarnvell_test::StartCapturingOutput(*render, common_.get()).faultCode, 0);
            made = FillObjects(*render, row.textures, row.framebuffers, row.programs, row.vertexArray,
                               row.buffer);
            className = render->windowClassName;
            if (row.ownContextFails) {
                // Only the next wglMakeCurrent fails: the one the destruction makes on its own
                // context.
                PlatformTest_FailCall("wglMakeCurrent", PlatformFailOnce);
            }
            recorded = RecordDestruction(std::move(render));
            EXPECT_EQ(wglGetCurrentContext(), nullptr);
        }
        // wglMakeCurrent(dc, rc) is recorded even when it fails, because recording happens before
        // forwarding. After a failure nothing was made current, so there is no final unbind.
        EXPECT_EQ(recorded, Join(Join({"wglMakeCurrent(dc, rc)"}, row.glDeletions),
                                 BaseRelease(className, !row.ownContextFails)));

        // Textures, programs and buffers are shared: the process-wide context sees which are gone.
        SavedGLContext saved;
        // Framebuffers and vertex arrays are not shared between contexts, so only textures,
        // programs and buffers are checked from here.
        tarnvell_test::MakeHolderCurrent(*common_);
        // Left undeleted, the shared ones outlive the holder's context.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(gl::glIsTexture(made.textures[i]) == gl::GL_TRUE, row.ownContextFails)
                << "texture " << i;
            EXPECT_EQ(gl::glIsProgram(made.programs[i]) == gl::GL_TRUE, row.ownContextFails)
                << "program " << i;
            if (row.ownContextFails) {
                // When the holder's own context failed, the objects are still alive, so the test
                // deletes them itself to leave nothing behind.
                gl::glDeleteTextures(1, &made.textures[i]);
                gl::glDeleteProgram(made.programs[i]);
            }
        }
        // The buffer is deleted only when the vertex array's name is non-zero and the context
        // could be made current. "buffer without vertex array" has made.vertexArray 0, so its
        // buffer is kept.
        const bool bufferKept = made.buffer != 0 && (made.vertexArray == 0 || row.ownContextFails);
        EXPECT_EQ(gl::glIsBuffer(made.buffer) == gl::GL_TRUE, bufferKept);
        if (bufferKept) {
            gl::glDeleteBuffers(1, &made.buffer);
        }
        tarnvell_test::ExpectNoGLError("checking in the process-wide context");
    }
}

// A null failingCall means the holder is never started, while an empty string means it is started
// with no failure injected. shared starts a render holder that shares with common_.
TEST_F(HolderReleaseOrderTest, HoldersNeverStartedOrFailedPartWayReleaseWhatTheyHold) {
    const struct {
        const char* what;
        bool render;
        const char* failingCall; // null: never started
        bool shared;
        std::function<Sequence(const std::string& className)> expected;
    } rows[] = {
        // Nothing was made, so nothing is released: no call that could only fail.
        {"render holder never started", true, nullptr, false, [](const std::string&) { return Sequence{}; }},
        {"process-wide holder never started", false, nullptr, false,
         [](const std::string&) { return Sequence{}; }},
        {"render holder failed at its window", true, "CreateWindowExA", true,
         [](const std::string& name) { return Sequence{"UnregisterClassA(\"" + name + "\", null)"}; }},
        {"render holder failed at its context", true, "wglCreateContextAttribsARB", true,
         [](const std::string& name) {
             // A holder that failed at its context still holds a device context and a window, but
             // there is no context to delete.
             return Sequence{"ReleaseDC(window, dc)", "DestroyWindow(window)",
                             "UnregisterClassA(\"" + name + "\", null)"};
         }},
        {"process-wide holder failed at its pixel format", false, "SetPixelFormat", false,
         [](const std::string& name) {
             return Sequence{"ReleaseDC(window, dc)", "DestroyWindow(window)",
                             "UnregisterClassA(\"" + name + "\", null)"};
         }},
        {"started process-wide holder", false, "", false,
         [](const std::string& name) { return BaseRelease(name, false); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SavedGLContext saved;
        std::unique_ptr<TarnvellGL_EffectCommonData> holder;
        if (row.render) {
            holder = std::make_unique<TarnvellGL_EffectRenderData>();
        } else {
            holder = std::make_unique<TarnvellGL_EffectCommonData>();
        }
        if (row.failingCall != nullptr) {
            if (*row.failingCall != '\0') {
                PlatformTest_FailCall(row.failingCall, PlatformFailOnce);
            }
            tarnvell_test::StartCapturingOutput(*holder, row.shared ? common_.get() : nullptr);
            // Clears any injected failure the start did not use, so it cannot hit the destruction.
            PlatformTest_Reset();
        }
        // A host context is current as the holder is destroyed.
        tarnvell_test::MakeHolderCurrent(*common_);
        // Read before the move, since the holder is gone after RecordDestruction.
        const std::string className = holder->windowClassName;
        EXPECT_EQ(RecordDestruction(std::move(holder)), row.expected(className));
        EXPECT_EQ(wglGetCurrentContext(), common_->glContext)
            << "a context current here that is not the holder's stays current";
        // Only the process-wide holder's class, window, device context and context remain.
        EXPECT_EQ(PlatformTest_LiveCounts(), (PlatformLiveCounts{1, 1, 1, 1}));
    }
}

} // namespace
