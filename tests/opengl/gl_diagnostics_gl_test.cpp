// The error drain and the framebuffer status text on a real render context.
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include <glbinding/gl/bitfield.h>
#include <glbinding/gl/enum.h>
#include <glbinding/gl/functions.h>
#include <gtest/gtest.h>

#include "gl_error_provocation.h"
#include "opengl/gl_base.h"
#include "tests/opengl/gl_test_support.h"

namespace {

// Mesa checks draw and read buffers for completeness only without ES 2 compatibility, as OpenGL before
// 4.1 does; without it the two statuses cannot be had. Read once, when the first context is made.
// (On Windows the test's CTest environment sets it: Mesa under Wine reads the Unix environment.)
#ifdef _WIN32
const bool kDrawAndReadBufferChecks = std::getenv("MESA_EXTENSION_OVERRIDE") != nullptr;
#else
const bool kDrawAndReadBufferChecks = setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_ES2_compatibility", 1) == 0;
#endif

using TarnvellGL::DrainGLErrors;
using TarnvellGL::FramebufferStatusText;

// Each test runs with a render holder started from the process-wide holder as its share source,
// with its context entered, so bare OpenGL calls in the test bodies act on that context.
class GlDiagnosticsTest : public tarnvell_test::GlLayerTest {
  protected:
    // The order matters: the share source must exist before the shared start, and the
    // SavedGLContext is made before the start that changes the current context. If the start's
    // assertion fails, gtest returns from SetUp here and skips the test body, so
    // EnterRenderContext is never reached.
    void SetUp() override {
        GlLayerTest::SetUp();
        common_ = tarnvell_test::StartProcessWideHolder();
        saved_ = std::make_unique<TarnvellGL::SavedGLContext>();
        render_ = std::make_unique<TarnvellGL::TarnvellGL_EffectRenderData>();
        ASSERT_EQ(tarnvell_test::StartCapturingOutput(*render_, common_.get()).faultCode, 0);
        render_->EnterRenderContext();
    }
    // Releases in the reverse order of SetUp, so the render holder goes while its share source
    // still exists, and the SavedGLContext outlives the holder.
    void TearDown() override {
        render_.reset();
        saved_.reset();
        common_.reset();
        GlLayerTest::TearDown();
    }

  private:
    // Kept in unique_ptr so SetUp and TearDown decide when each one is made and destroyed, not the
    // fixture's construction.
    std::unique_ptr<TarnvellGL::TarnvellGL_EffectCommonData> common_;
    std::unique_ptr<TarnvellGL::SavedGLContext> saved_;
    std::unique_ptr<TarnvellGL::TarnvellGL_EffectRenderData> render_;
};

// What a drain printed and what it reported.
struct Drained {
    std::string printed;
    TarnvellGL::DrainedGLErrors found;
};

// Captures stdout around one drain, so the text that DrainGLErrors prints can be compared exactly.
// The drain runs before GetCapturedStdout ends the capture, so its line is included. The path and
// line are echoed into that line, e.g. "INVALID_ENUM | /work/effect/tarnvell.cpp (660)\n".
Drained Drain(const char* path, int32_t line) {
    testing::internal::CaptureStdout();
    const TarnvellGL::DrainedGLErrors found = DrainGLErrors(path, line);
    return {testing::internal::GetCapturedStdout(), found};
}

TEST_F(GlDiagnosticsTest, DrainPrintsTheErrorThatOpenGLRaisedAndThenNothing) {
    const Drained quiet = Drain("quiet.cpp", 1);
    EXPECT_EQ(quiet.printed, "") << "nothing pending after the start";
    EXPECT_FALSE(quiet.found.any);
    EXPECT_FALSE(quiet.found.outOfMemory);
    // outOfMemory defaults to false, so only the OUT_OF_MEMORY row marks that the drain must flag
    // it.
    const struct {
        const char* name;
        std::function<void()> provoke;
        bool outOfMemory = false;
    } rows[] = {
        {"INVALID_ENUM", [] { test_support::ProvokeGLError(test_support::ProvokedGLError::kInvalidEnum); }},
        {"INVALID_VALUE", [] { gl::glViewport(0, 0, -1, -1); }},
        {"INVALID_OPERATION", [] { gl::glBindVertexArray(4242); }},
        // The provocation the render tests raise inside the effect's own calls.
        {"OUT_OF_MEMORY", [] { test_support::ProvokeGLError(test_support::ProvokedGLError::kOutOfMemory); },
         true},
        {"INVALID_FRAMEBUFFER_OPERATION",
         [] {
             // A bound framebuffer with no attachments is incomplete, so the clear on it raises
             // INVALID_FRAMEBUFFER_OPERATION instead of drawing.
             gl::GLuint framebuffer = 0;
             gl::glGenFramebuffers(1, &framebuffer);
             gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, framebuffer);
             gl::glClear(gl::GL_COLOR_BUFFER_BIT);
             // Binding back to the default framebuffer first keeps the deletion away from the
             // bound object.
             gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, 0);
             // Deleting is not an error; the clear's error stays pending.
             gl::glDeleteFramebuffers(1, &framebuffer);
         }},
    };
    // The second drain of each row proves that the first one emptied the error queue, so each row
    // starts with no error pending from the row before.
    for (const auto& row : rows) {
        row.provoke();
        const Drained first = Drain("/work/effect/tarnvell.cpp", 660);
        EXPECT_EQ(first.printed, std::string(row.name) + " | /work/effect/tarnvell.cpp (660)\n");
        EXPECT_TRUE(first.found.any) << row.name;
        EXPECT_EQ(first.found.outOfMemory, row.outOfMemory) << row.name;
        const Drained second = Drain("/work/effect/tarnvell.cpp", 660);
        EXPECT_EQ(second.printed, "") << row.name << ": drained completely";
        EXPECT_FALSE(second.found.any) << row.name;
        EXPECT_FALSE(second.found.outOfMemory) << row.name;
    }
}

TEST_F(GlDiagnosticsTest, FramebufferStatusNamesTheBoundFramebuffersState) {
    gl::GLuint framebuffer = 0;
    gl::glGenFramebuffers(1, &framebuffer);
    // A 2x2 texture with storage, matching the 2x2 renderbuffers below, so it is a complete colour
    // attachment.
    gl::GLuint withImage = tarnvell_test::MakeFloatTexture(2, 2, std::vector<float>(16, 0.5f));
    gl::GLuint withoutImage = 0;
    gl::glGenTextures(1, &withoutImage);
    // Binding the generated name makes it a texture object, so it can be attached, but it is left
    // with no image level.
    gl::glBindTexture(gl::GL_TEXTURE_2D, withoutImage);
    gl::glBindTexture(gl::GL_TEXTURE_2D, 0);
    // Depth and stencil in two renderbuffers: Mesa supports them only packed in one.
    gl::GLuint depth = 0;
    gl::GLuint stencil = 0;
    // Both renderbuffers are 2x2 like the colour texture, so only their being apart can make the
    // status unsupported.
    for (auto [name, format] :
         {std::pair{&depth, gl::GL_DEPTH_COMPONENT24}, {&stencil, gl::GL_STENCIL_INDEX8}}) {
        gl::glGenRenderbuffers(1, name);
        gl::glBindRenderbuffer(gl::GL_RENDERBUFFER, *name);
        gl::glRenderbufferStorage(gl::GL_RENDERBUFFER, format, 2, 2);
    }
    // Four samples beside a single-sampled texture: a status the text has no name for.
    gl::GLuint multisampled = 0;
    gl::glGenRenderbuffers(1, &multisampled);
    gl::glBindRenderbuffer(gl::GL_RENDERBUFFER, multisampled);
    gl::glRenderbufferStorageMultisample(gl::GL_RENDERBUFFER, 4, gl::GL_RGBA8, 2, 2);
    gl::glBindRenderbuffer(gl::GL_RENDERBUFFER, 0);
    ASSERT_TRUE(kDrawAndReadBufferChecks);

    // Shared by the rows that change nothing after the colour attachment.
    const std::function<void()> nothing = [] {};
    const struct {
        const char* what;
        gl::GLuint framebuffer;
        gl::GLuint attachment;
        std::function<void()> change; // made to the bound framebuffer after its colour attachment
        const char* text;
    } rows[] = {
        {"complete", framebuffer, withImage, nothing, "OK"},
        {"no attachment", framebuffer, 0, nothing, "Framebuffer incomplete, missing attachment!"},
        {"attachment without image", framebuffer, withoutImage, nothing,
         "Framebuffer incomplete, incomplete attachment!"},
        {"draw buffer without attachment", framebuffer, withImage,
         [] { gl::glDrawBuffer(gl::GL_COLOR_ATTACHMENT1); }, "Framebuffer incomplete, missing draw buffer!"},
        {"read buffer without attachment", framebuffer, withImage,
         [] { gl::glReadBuffer(gl::GL_COLOR_ATTACHMENT1); }, "Framebuffer incomplete, missing read buffer!"},
        {"depth and stencil apart", framebuffer, withImage,
         [&] {
             gl::glFramebufferRenderbuffer(gl::GL_FRAMEBUFFER, gl::GL_DEPTH_ATTACHMENT, gl::GL_RENDERBUFFER,
                                           depth);
             gl::glFramebufferRenderbuffer(gl::GL_FRAMEBUFFER, gl::GL_STENCIL_ATTACHMENT, gl::GL_RENDERBUFFER,
                                           stencil);
         },
         "Unsupported framebuffer format!"},
        {"sample counts differ", framebuffer, withImage,
         [&] {
             gl::glFramebufferRenderbuffer(gl::GL_FRAMEBUFFER, gl::GL_COLOR_ATTACHMENT1, gl::GL_RENDERBUFFER,
                                           multisampled);
         },
         "Unknown error!"},
        // The hidden window's own framebuffer, which every context made current on it has.
        {"default framebuffer", 0, 0, nothing, "OK"},
    };
    // Each row starts from the same state: framebuffer bound, colour attachment 0 set (or removed
    // when the attachment is 0), then its own change. For example, the draw buffer row sets
    // COLOR_ATTACHMENT1, and the reset below puts it back to attachment 0 so the read buffer row
    // fails on the read buffer alone.
    for (const auto& row : rows) {
        gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, row.framebuffer);
        if (row.framebuffer != 0) {
            gl::glFramebufferTexture2D(gl::GL_FRAMEBUFFER, gl::GL_COLOR_ATTACHMENT0, gl::GL_TEXTURE_2D,
                                       row.attachment, 0);
        }
        row.change();
        EXPECT_EQ(FramebufferStatusText(), row.text) << row.what;
        // Also shows that querying the status raised no error of its own.
        tarnvell_test::ExpectNoGLError(row.what);
        // Undoes every change a row can make, so no row leaves its state behind for the next one.
        if (row.framebuffer != 0) {
            gl::glDrawBuffer(gl::GL_COLOR_ATTACHMENT0);
            gl::glReadBuffer(gl::GL_COLOR_ATTACHMENT0);
            gl::glFramebufferRenderbuffer(gl::GL_FRAMEBUFFER, gl::GL_DEPTH_ATTACHMENT, gl::GL_RENDERBUFFER,
                                          0);
            gl::glFramebufferRenderbuffer(gl::GL_FRAMEBUFFER, gl::GL_STENCIL_ATTACHMENT, gl::GL_RENDERBUFFER,
                                          0);
            gl::glFramebufferRenderbuffer(gl::GL_FRAMEBUFFER, gl::GL_COLOR_ATTACHMENT1, gl::GL_RENDERBUFFER,
                                          0);
        }
    }
    // Deletes every object the test made while the render context is still current, after binding
    // back to the default framebuffer.
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, 0);
    gl::glDeleteFramebuffers(1, &framebuffer);
    gl::glDeleteRenderbuffers(1, &depth);
    gl::glDeleteRenderbuffers(1, &stencil);
    gl::glDeleteRenderbuffers(1, &multisampled);
    gl::glDeleteTextures(1, &withImage);
    gl::glDeleteTextures(1, &withoutImage);
}

} // namespace
