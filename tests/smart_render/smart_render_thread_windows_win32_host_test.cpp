// A render thread whose hidden window goes, and one that renders on a fiber that is then deleted. Both
// need Windows' own windows and fibers: the Linux stand-in has no way for a host to find the effect's
// window, and no fibers.
//
// The thread holds a context of the host's own, current, with three textures of the host's in it
// (names 1 to 3, as in any fresh context), so that a render that wrongly draws in the host's context
// shows in them. Under Wine a failed wglMakeCurrent keeps the previous context current; Windows leaves
// none current. The effect follows Windows and makes no OpenGL call after such a failure at all.
#include <string>
#include <thread>
#include <vector>

#include <glbinding/Binding.h>
#include <glbinding/gl/gl.h>
#include <gtest/gtest.h>

#include "host_own_context.h"
#include "testhost/host.h"

namespace {

constexpr int kHostTextureCount = 3;

// The host's own textures, each 1 x 1 with a texel of its own, in the host's context.
class HostTextures {
  public:
    HostTextures() {
        // This binary's glbinding is its own copy (the module carries another), used for the host's
        // context only.
        glbinding::Binding::initialize();
        gl::glGenTextures(kHostTextureCount, names_);
        for (int i = 0; i < kHostTextureCount; ++i) {
            const unsigned char texel[4] = {static_cast<unsigned char>(10 + i), 20, 30, 40};
            gl::glBindTexture(gl::GL_TEXTURE_2D, names_[i]);
            gl::glTexImage2D(gl::GL_TEXTURE_2D, 0, gl::GL_RGBA8, 1, 1, 0, gl::GL_RGBA, gl::GL_UNSIGNED_BYTE,
                             texel);
        }
        gl::glBindTexture(gl::GL_TEXTURE_2D, 0);
    }

    // Every texture still exists, with its own texel. Call with the host's context current.
    testing::AssertionResult Intact() const {
        glbinding::Binding::useCurrentContext();
        for (int i = 0; i < kHostTextureCount; ++i) {
            if (gl::glIsTexture(names_[i]) != gl::GL_TRUE) {
                return testing::AssertionFailure() << "the host's texture " << names_[i] << " is gone";
            }
            unsigned char texel[4] = {};
            gl::glBindTexture(gl::GL_TEXTURE_2D, names_[i]);
            gl::glGetTexImage(gl::GL_TEXTURE_2D, 0, gl::GL_RGBA, gl::GL_UNSIGNED_BYTE, texel);
            if (texel[0] != 10 + i || texel[3] != 40) {
                return testing::AssertionFailure() << "the host's texture " << names_[i] << " was changed";
            }
        }
        gl::glBindTexture(gl::GL_TEXTURE_2D, 0);
        return testing::AssertionSuccess();
    }

  private:
    gl::GLuint names_[kHostTextureCount] = {};
};

struct RenderOutcome {
    hostapi::HostError result = -1;
    int alpha = -1;
    int red = -1;
    int green = -1;
};

// One 8-bit render of a flat, opaque input. With the offset and Unmult the test sets, the result is known
// by hand: the input stays flat, its brightest colour (200) becomes alpha, red 255 and green 100 * 255 /
// 200 = 127.
RenderOutcome RenderFlatFrame(testhost::Host& host) {
    testhost::GuardedWorld input(16, 12, testhost::PixelDepth::k8);
    testhost::GuardedWorld output(16, 12, testhost::PixelDepth::k8);
    input.Fill(255, 200, 100, 50);
    output.Fill(1, 1, 1, 1);
    testhost::RenderCall call{&input, &output};
    RenderOutcome outcome;
    outcome.result = host.SmartRender(call);
    outcome.alpha = output.Pixel8(7, 5).alpha;
    outcome.red = output.Pixel8(7, 5).red;
    outcome.green = output.Pixel8(7, 5).green;
    return outcome;
}

void ExpectRenderedRight(const RenderOutcome& outcome) {
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.alpha, 200);
    EXPECT_EQ(outcome.red, 255);
    EXPECT_EQ(outcome.green, 127);
}

BOOL CALLBACK DestroyEffectWindow(HWND window, LPARAM destroyed) {
    char className[257] = {};
    if (GetClassNameA(window, className, sizeof className) > 0 &&
        std::string(className).rfind("Tarnvell", 0) == 0 && DestroyWindow(window)) {
        ++*reinterpret_cast<int*>(destroyed);
    }
    return TRUE;
}

class RenderThreadWindowsTest : public testing::Test {
  protected:
    RenderThreadWindowsTest() : host(TARNVELL_PLUGIN_PATH) {}
    void SetUp() override {
        ASSERT_EQ(host.GlobalSetup(), 0);
        ASSERT_EQ(host.ParamsSetup(), 0);
        host.SetFloatValue(2, 2.0);
        host.SetCheckboxValue(7, 1);
    }
    void TearDown() override {
        EXPECT_EQ(host.GlobalSetdown(), 0);
        const std::vector<std::string> problems = host.CheckIntegrity();
        EXPECT_TRUE(problems.empty()) << problems.front();
    }

    testhost::Host host;
};

// A host that destroys every window of its render thread takes the effect's hidden window too. The next
// render cannot enter its context: it fails with 4, touching nothing of the host's, and the render
// after it starts the thread's context afresh.
TEST_F(RenderThreadWindowsTest, AWindowDestroyedUnderTheEffectFailsOneRenderAndTheNextStartsAfresh) {
    std::thread renderThread([&] {
        render_test::HostOwnContext hostContext;
        const HostTextures hostTextures;
        ExpectRenderedRight(RenderFlatFrame(host));

        int destroyed = 0;
        EnumThreadWindows(GetCurrentThreadId(), &DestroyEffectWindow, reinterpret_cast<LPARAM>(&destroyed));
        ASSERT_EQ(destroyed, 1);

        const RenderOutcome failed = RenderFlatFrame(host);
        EXPECT_EQ(failed.result, 4);
        EXPECT_EQ(failed.alpha, 1) << "nothing was read back";
        EXPECT_TRUE(hostContext.IsCurrent());
        EXPECT_TRUE(hostTextures.Intact());

        ExpectRenderedRight(RenderFlatFrame(host));
        EXPECT_TRUE(hostContext.IsCurrent());
        EXPECT_TRUE(hostTextures.Intact());
    });
    renderThread.join();
}

struct FiberRender {
    testhost::Host* host;
    void* returnTo;
    RenderOutcome outcome;
};

void WINAPI RenderOnFiber(void* parameter) {
    auto* work = static_cast<FiberRender*>(parameter);
    work->outcome = RenderFlatFrame(*work->host);
    SwitchToFiber(work->returnTo);
}

// A host renders on a fiber and then deletes the fiber while the thread lives on. Windows runs the
// fiber-local clean-up at the deletion, not only at the thread's end; the thread's hidden window must
// survive it, so the thread's next render, on another fiber, uses its context as before.
TEST_F(RenderThreadWindowsTest, DeletingTheFiberThatRenderedLeavesTheThreadsContextInUse) {
    std::thread renderThread([&] {
        render_test::HostOwnContext hostContext;
        const HostTextures hostTextures;
        void* const threadFiber = ConvertThreadToFiber(nullptr);
        ASSERT_NE(threadFiber, nullptr);
        FiberRender work{&host, threadFiber, {}};
        void* const renderFiber = CreateFiber(0, &RenderOnFiber, &work);
        ASSERT_NE(renderFiber, nullptr);
        SwitchToFiber(renderFiber);
        DeleteFiber(renderFiber);
        ExpectRenderedRight(work.outcome);

        ExpectRenderedRight(RenderFlatFrame(host));
        EXPECT_TRUE(hostContext.IsCurrent());
        EXPECT_TRUE(hostTextures.Intact());
        ConvertFiberToThread();
    });
    renderThread.join();
}

} // namespace
