// WGL contexts of the stand-in on real Mesa contexts: creation with and without attributes, the one-thread
// rule of current contexts, entry points, object sharing across threads, refusals of wglShareLists,
// failure injection for every call, and nothing left alive afterwards.
#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace platform_test;

namespace {

// The few OpenGL entry points the tests need, fetched through wglGetProcAddress like any WGL program does.
constexpr unsigned kTexture2D = 0x0DE1;
constexpr unsigned kRgba = 0x1908;
constexpr unsigned kRgba8 = 0x8058;
constexpr unsigned kUnsignedByte = 0x1401;
constexpr unsigned kVersion = 0x1F02;
constexpr unsigned kTextureMinFilter = 0x2801;
constexpr unsigned kNearest = 0x2600;
constexpr unsigned kPackAlignment = 0x0D05;
constexpr unsigned kUnpackAlignment = 0x0CF5;
// kCoreProfileBit and kCompatibilityProfileBit are the values ProfileOfCurrentContext is compared
// with in the tests below.
constexpr unsigned kContextProfileMask = 0x9126;
constexpr int kCoreProfileBit = 1;
constexpr int kCompatibilityProfileBit = 2;

struct GLFunctions {
    unsigned (*GetError)() = nullptr;
    const unsigned char* (*GetString)(unsigned) = nullptr;
    void (*GetIntegerv)(unsigned, int*) = nullptr;
    void (*GenTextures)(int, unsigned*) = nullptr;
    void (*BindTexture)(unsigned, unsigned) = nullptr;
    void (*TexParameteri)(unsigned, unsigned, int) = nullptr;
    void (*TexImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*) = nullptr;
    void (*GetTexImage)(unsigned, int, unsigned, unsigned, void*) = nullptr;
    void (*PixelStorei)(unsigned, int) = nullptr;
    unsigned char (*IsTexture)(unsigned) = nullptr;
    void (*Finish)() = nullptr;

    // Needs a current context on the calling thread.
    bool Load() {
        // The && chain stops at the first name that is not found, so later pointers stay null and
        // the caller only gets false.
        return Get(GetError, "glGetError") && Get(GetString, "glGetString") &&
               Get(GetIntegerv, "glGetIntegerv") && Get(GenTextures, "glGenTextures") &&
               Get(BindTexture, "glBindTexture") && Get(TexParameteri, "glTexParameteri") &&
               Get(TexImage2D, "glTexImage2D") && Get(GetTexImage, "glGetTexImage") &&
               Get(PixelStorei, "glPixelStorei") && Get(IsTexture, "glIsTexture") && Get(Finish, "glFinish");
    }

  private:
    template <typename Function> static bool Get(Function& function, const char* name) {
        // wglGetProcAddress gives a generic function pointer; it goes through void (*)() and then
        // to the exact pointer type the field declares.
        function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
        return function != nullptr;
    }
};

// The mask starts at zero, so a query that writes nothing reads as no profile bit.
int ProfileOfCurrentContext(const GLFunctions& gl) {
    int mask = 0;
    gl.GetIntegerv(kContextProfileMask, &mask);
    return mask;
}

// A 2 by 2 RGBA texture with four different texels, bound to the current context; returns its name.
constexpr std::array<unsigned char, 16> kTexels = {10, 20,  30,  40,  50,  60,  70,  80,
                                                   90, 100, 110, 120, 130, 140, 150, 160};
// Unpack alignment 1 makes the upload read the 16 bytes without row padding. Finish makes the
// upload complete before the name is handed to another thread's context.
unsigned MakeFilledTexture(const GLFunctions& gl) {
    unsigned name = 0;
    gl.GenTextures(1, &name);
    gl.BindTexture(kTexture2D, name);
    gl.TexParameteri(kTexture2D, kTextureMinFilter, kNearest);
    gl.PixelStorei(kUnpackAlignment, 1);
    gl.TexImage2D(kTexture2D, 0, kRgba8, 2, 2, 0, kRgba, kUnsignedByte, kTexels.data());
    gl.Finish();
    return name;
}

// Like every wglGetProcAddress lookup, this gives null while no context is current, so SetUp
// fetches it while the legacy context is current.
PFNWGLCREATECONTEXTATTRIBSARBPROC CreateContextAttribs() {
    return reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglCreateContextAttribsARB")));
}
PFNWGLGETEXTENSIONSSTRINGARBPROC GetExtensionsString() {
    return reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglGetExtensionsStringARB")));
}

// Asks for version 3.3 and names no profile; the attribute test expects such a context to be core.
// The trailing zero ends the list.
const int kVersion33[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, 0};

class WglContexts : public ::testing::Test {
  protected:
    // Each test starts with a legacy context on a window of its own, the way the layer's global set-up
    // does, and holds both entry points; nothing is current when the test body starts.
    void SetUp() override {
        // Clears failure injections and extension overrides that an earlier test may have left,
        // before any platform call here.
        PlatformTest_Reset();
        ASSERT_TRUE(window.ready());
        legacy = wglCreateContext(window.deviceContext);
        ASSERT_NE(legacy, nullptr);
        // Making the legacy context current is needed before Load and both extension lookups,
        // since wglGetProcAddress answers null without a current context.
        ASSERT_NE(wglMakeCurrent(window.deviceContext, legacy), 0);
        ASSERT_TRUE(gl.Load());
        createAttribs = CreateContextAttribs();
        getExtensions = GetExtensionsString();
        ASSERT_NE(createAttribs, nullptr);
        ASSERT_NE(getExtensions, nullptr);
        // Releasing here means each test body starts with nothing current on the main thread.
        ASSERT_NE(wglMakeCurrent(nullptr, nullptr), 0);
    }
    void TearDown() override {
        // Resetting first keeps an injected failure or override left by the body from making the
        // release below fail.
        PlatformTest_Reset();
        // The result is ignored because this release is refused when the body already left nothing
        // current.
        wglMakeCurrent(nullptr, nullptr);
        EXPECT_NE(wglDeleteContext(legacy), 0);
    }
    static void TearDownTestSuite() {}

    // Built before SetUp runs, so the class, window and pixel format exist when SetUp asserts
    // ready().
    TestWindow window;
    HGLRC legacy = nullptr;
    GLFunctions gl;
    PFNWGLCREATECONTEXTATTRIBSARBPROC createAttribs = nullptr;
    PFNWGLGETEXTENSIONSSTRINGARBPROC getExtensions = nullptr;
};

// Runs after every test's own window is gone: everything made must have been released.
class LiveCountsCheck : public ::testing::EmptyTestEventListener {
    // Expects every class, window, device context and context made in the test to be released, and
    // prints the counts that are not.
    void OnTestEnd(const ::testing::TestInfo&) override {
        const PlatformLiveCounts zero{};
        EXPECT_TRUE(PlatformTest_LiveCounts() == zero) << Describe(PlatformTest_LiveCounts());
    }
};
// Runs during static initialization, so the listener is installed before any test starts; the
// listener list takes the new object.
const bool kListenerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LiveCountsCheck);
    return true;
}();

TEST_F(WglContexts, SharedTextureIsSeenByA33ContextOnAnotherThread) {
    struct Case {
        const char* what;
        bool share;
        bool currentWhileSharing; // the layer shares right after making the new context current
        bool expectVisible;
    };
    // The third case is the control: without sharing, the same texture name must not be a texture
    // in the render thread's context.
    const Case cases[] = {
        {"shared while current, as the layer does", true, true, true},
        {"shared before it was ever current", true, false, true},
        {"not shared: the control", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::promise<void> shared;
        std::promise<unsigned> textureMade;
        std::promise<void> checked;
        std::thread render([&] {
            TestWindow own; // a render thread makes its own hidden window
            ASSERT_TRUE(own.ready());
            // Made with no share context, so any visibility of the main thread's texture can only
            // come from wglShareLists.
            HGLRC context = createAttribs(own.deviceContext, nullptr, kVersion33);
            ASSERT_NE(context, nullptr);
            if (c.currentWhileSharing) {
                ASSERT_NE(wglMakeCurrent(own.deviceContext, context), 0);
            }
            if (c.share) {
                // legacy is the share source and the new, still empty context is the one joined to
                // it.
                EXPECT_NE(wglShareLists(legacy, context), 0) << GetLastError();
            }
            // Made current again so that both cases, whether or not it was current while sharing,
            // end up current here before the checks.
            EXPECT_NE(wglMakeCurrent(own.deviceContext, context), 0);
            EXPECT_EQ(wglGetCurrentContext(), context) << "the handle stays the same across sharing";
            GLFunctions threadGl;
            ASSERT_TRUE(threadGl.Load());
            EXPECT_EQ(ProfileOfCurrentContext(threadGl), kCoreProfileBit);
            // Signals the main thread that sharing is done, so the texture is made only after the
            // contexts are joined.
            shared.set_value();

            // Blocks until the main thread has made and finished the texture and passed its name.
            const unsigned name = textureMade.get_future().get();
            EXPECT_EQ(threadGl.IsTexture(name) != 0, c.expectVisible);
            if (c.expectVisible) {
                std::array<unsigned char, 16> read{};
                threadGl.BindTexture(kTexture2D, name);
                // Pack alignment 1 lets the 2 by 2 image read back as exactly 16 bytes, which are
                // compared with kTexels.
                threadGl.PixelStorei(kPackAlignment, 1);
                threadGl.GetTexImage(kTexture2D, 0, kRgba, kUnsignedByte, read.data());
                EXPECT_EQ(threadGl.GetError(), 0u);
                EXPECT_EQ(read, kTexels) << "same name, same contents";
            }
            EXPECT_EQ(threadGl.GetError(), 0u);
            // Releases before deleting so that deletion does not also have to release the context,
            // then lets the main thread continue.
            EXPECT_NE(wglMakeCurrent(nullptr, nullptr), 0);
            EXPECT_NE(wglDeleteContext(context), 0);
            checked.set_value();
        });
        shared.get_future().wait();
        // The legacy context becomes current only after the render thread has released nothing of
        // it, and both threads then hold different contexts at once.
        ASSERT_NE(wglMakeCurrent(window.deviceContext, legacy), 0);
        const unsigned name = MakeFilledTexture(gl);
        EXPECT_EQ(gl.GetError(), 0u);
        textureMade.set_value(name);
        checked.get_future().wait();
        render.join();
        // Unbinds the texture from legacy before releasing, so the next case starts from the same
        // binding state.
        gl.BindTexture(kTexture2D, 0);
        ASSERT_NE(wglMakeCurrent(nullptr, nullptr), 0);
    }
}

// A window gives each context made current on it a default framebuffer of the window's size, as on
// Windows, also to two threads drawing to the same window at once.
TEST_F(WglContexts, EveryContextCurrentOnAWindowHasAWindowSizedDefaultFramebuffer) {
    constexpr unsigned kFramebuffer = 0x8D40;
    constexpr unsigned kFramebufferComplete = 0x8CD5;
    constexpr unsigned kViewport = 0x0BA2;
    struct Seen {
        unsigned status = 0;
        int viewport[4] = {-1, -1, -1, -1};
    };
    // Looks up the entry points in whatever context is current on the calling thread and records
    // the framebuffer status and viewport.
    const auto look = [](Seen& seen) {
        const auto checkStatus = reinterpret_cast<unsigned (*)(unsigned)>(
            reinterpret_cast<void (*)()>(wglGetProcAddress("glCheckFramebufferStatus")));
        const auto getIntegerv = reinterpret_cast<void (*)(unsigned, int*)>(
            reinterpret_cast<void (*)()>(wglGetProcAddress("glGetIntegerv")));
        ASSERT_NE(checkStatus, nullptr);
        ASSERT_NE(getIntegerv, nullptr);
        seen.status = checkStatus(kFramebuffer);
        getIntegerv(kViewport, seen.viewport);
    };
    // A second context on the same window, so two contexts draw to one window from two threads.
    HGLRC second = createAttribs(window.deviceContext, nullptr, kVersion33);
    ASSERT_NE(second, nullptr);
    // legacy stays current on the main thread the whole time the other thread has second current
    // on the same device context.
    ASSERT_NE(wglMakeCurrent(window.deviceContext, legacy), 0);
    Seen here;
    Seen there;
    std::thread other([&] {
        ASSERT_NE(wglMakeCurrent(window.deviceContext, second), 0);
        look(there);
        wglMakeCurrent(nullptr, nullptr);
    });
    other.join();
    look(here);
    // viewport[2] and viewport[3] are width and height, and both threads must see the window's 8
    // by 8.
    for (const Seen& seen : {here, there}) {
        EXPECT_EQ(seen.status, kFramebufferComplete);
        // The 8 by 8 window of the test support.
        EXPECT_EQ(seen.viewport[2], 8);
        EXPECT_EQ(seen.viewport[3], 8);
    }
    EXPECT_NE(wglMakeCurrent(nullptr, nullptr), 0);
    EXPECT_NE(wglDeleteContext(second), 0);
}

TEST_F(WglContexts, AContextCurrentOnOneThreadIsOffLimitsToOthers) {
    ASSERT_NE(wglMakeCurrent(window.deviceContext, legacy), 0);
    HGLRC spare = createAttribs(window.deviceContext, nullptr, kVersion33);
    ASSERT_NE(spare, nullptr);
    std::thread other([&] {
        EXPECT_EQ(wglGetCurrentContext(), nullptr) << "current contexts are per thread";
        EXPECT_EQ(wglGetCurrentDC(), nullptr);
        // Each of these three calls is refused with ERROR_BUSY because legacy is current on the
        // main thread, not because its handle is bad.
        EXPECT_EQ(wglMakeCurrent(window.deviceContext, legacy), 0);
        EXPECT_EQ(GetLastError(), ERROR_BUSY);
        EXPECT_EQ(wglDeleteContext(legacy), 0);
        EXPECT_EQ(GetLastError(), ERROR_BUSY);
        // Only legacy is busy here; spare is idle, so the refusal comes from the busy context
        // alone.
        EXPECT_EQ(wglShareLists(spare, legacy), 0);
        EXPECT_EQ(GetLastError(), ERROR_BUSY);
        EXPECT_EQ(wglGetCurrentContext(), nullptr) << "the failures left nothing current here";
        // A context this thread ends with is released with it, so that another thread can delete it.
        EXPECT_NE(wglMakeCurrent(window.deviceContext, spare), 0);
    });
    other.join();
    EXPECT_EQ(wglGetCurrentContext(), legacy) << "untouched by the other thread's attempts";
    // The other thread ended with spare current without releasing it; this succeeds only if its
    // end released spare.
    EXPECT_NE(wglMakeCurrent(window.deviceContext, spare), 0) << "released when its thread ended";
    EXPECT_EQ(wglGetCurrentContext(), spare);
    // Deleting a context current on the calling thread releases it first, which is why nothing is
    // current afterwards.
    EXPECT_NE(wglDeleteContext(spare), 0) << "current here: released first, then deleted";
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
}

// Another library's thread-exit clean-up (the OpenGL layer keeps such an object per thread) may still
// use windows and contexts. Whichever runs first, nothing stays bound to the ended thread.
TEST_F(WglContexts, OtherThreadExitCleanUpLeavesNothingBoundToTheEndedThread) {
    struct LateUser {
        HDC deviceContext = nullptr;
        HGLRC context = nullptr;
        std::string className;
        BOOL* madeCurrent = nullptr;
        // Runs at thread exit, after the thread body: it tries to make the test's context current,
        // records the result in the main thread's variable and makes a window of the test's class.
        ~LateUser() {
            *madeCurrent = wglMakeCurrent(deviceContext, context);
            MakeWindow(className.c_str());
        }
    };
    const struct {
        const char* what;
        bool platformCalledFirst; // as the layer does: its first step asks for the current context
        bool lateCallsWork;
    } cases[] = {
        {"made after the thread's first platform call: runs before the platform's clean-up", true, true},
        {"made before it: runs after the clean-up and is refused", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BOOL madeCurrent = 0;
        std::thread worker([&] {
            // This platform call comes before the thread_local below is constructed, so the
            // platform's per-thread state, if it exists, predates LateUser.
            if (c.platformCalledFirst) {
                wglGetCurrentContext();
            }
            // C++ destroys thread-local objects in reverse order of construction, so which was
            // made first decides whether LateUser's destructor runs before or after the platform's
            // clean-up.
            thread_local LateUser late;
            late.deviceContext = window.deviceContext;
            late.context = legacy;
            late.className = window.className;
            late.madeCurrent = &madeCurrent;
            wglGetCurrentContext();
        });
        // After join the thread's exit clean-up, including LateUser's destructor, has finished, so
        // madeCurrent holds its final value.
        worker.join();
        EXPECT_EQ(madeCurrent != 0, c.lateCallsWork);
        // In both cases the window LateUser's destructor tried to make must not be left alive: it
        // is either refused or released with the thread.
        EXPECT_EQ(PlatformTest_LiveCounts().windows, 1) << "only the test's own window is left";
        // In the first case the ended thread made legacy current; this succeeds only if the
        // thread's clean-up released it.
        EXPECT_NE(wglMakeCurrent(window.deviceContext, legacy), 0) << "not bound to the ended thread";
        EXPECT_NE(wglMakeCurrent(nullptr, nullptr), 0);
    }
}

// WGL documents that a failed wglMakeCurrent makes the thread's current context not current; a caller
// that ignores the failure must not go on drawing into the previous context. (Wine 8 departs from this:
// a make-current refused for a deleted context handle leaves the previous context current.)
TEST_F(WglContexts, MakeCurrentChecksHandlesAndPixelFormatsAndLeavesNoneCurrentOnFailure) {
    TestWindow doubleBuffered(true, PFD_DOUBLEBUFFER);
    ASSERT_TRUE(doubleBuffered.ready());
    // The double-buffered window must have a different format, or the first refusal would not be a
    // format mismatch.
    ASSERT_NE(doubleBuffered.pixelFormat, window.pixelFormat);
    HGLRC other = wglCreateContext(doubleBuffered.deviceContext);
    ASSERT_NE(other, nullptr);
    HDC staleDeviceContext = nullptr;
    // The address of a local int serves as a context handle that the platform never made.
    int foreign = 0;
    {
        // The window is released at the end of this block, so staleDeviceContext holds a device
        // context that no longer exists.
        TestWindow gone;
        staleDeviceContext = gone.deviceContext;
    }
    HGLRC busy = createAttribs(window.deviceContext, nullptr, kVersion33);
    ASSERT_NE(busy, nullptr);
    std::promise<void> busyTaken;
    std::promise<void> busyRelease;
    // Holds busy current on its own thread until busyRelease is set, so one refusal sees a context
    // current elsewhere.
    std::thread busyHolder([&] {
        EXPECT_NE(wglMakeCurrent(window.deviceContext, busy), 0);
        busyTaken.set_value();
        busyRelease.get_future().wait();
        EXPECT_NE(wglMakeCurrent(nullptr, nullptr), 0);
    });
    busyTaken.get_future().wait();

    const struct {
        const char* what;
        HDC deviceContext;
        HGLRC context;
        DWORD error;
        bool injected; // the platform call itself fails
    } refusals[] = {
        {"pixel format differs from the context's", doubleBuffered.deviceContext, legacy,
         ERROR_INVALID_PIXEL_FORMAT, false},
        {"stale device context", staleDeviceContext, legacy, ERROR_INVALID_HANDLE, false},
        {"null device context", nullptr, legacy, ERROR_INVALID_HANDLE, false},
        {"foreign context", window.deviceContext, reinterpret_cast<HGLRC>(&foreign), ERROR_INVALID_HANDLE,
         false},
        {"device context given as context", window.deviceContext,
         reinterpret_cast<HGLRC>(window.deviceContext), ERROR_INVALID_HANDLE, false},
        {"context current on another thread", window.deviceContext, busy, ERROR_BUSY, false},
        {"the call fails", doubleBuffered.deviceContext, other, ERROR_INVALID_OPERATION, true},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        // Each refusal starts with legacy current, so the checks below show that a failed call
        // releases it.
        EXPECT_NE(wglMakeCurrent(window.deviceContext, legacy), 0);
        EXPECT_EQ(wglGetCurrentDC(), window.deviceContext);
        if (r.injected) {
            // The pair below is otherwise valid, so only the one-time injection makes this call
            // fail.
            PlatformTest_FailCall("wglMakeCurrent", PlatformFailOnce);
        }
        EXPECT_EQ(wglMakeCurrent(r.deviceContext, r.context), 0);
        EXPECT_EQ(GetLastError(), r.error);
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
        EXPECT_EQ(wglGetCurrentDC(), nullptr);
        // Released for real, not only forgotten here: another thread can take it now.
        BOOL takenElsewhere = 0;
        // If the failure had only forgotten legacy on this thread, another thread would get
        // ERROR_BUSY here.
        std::thread([&] {
            takenElsewhere = wglMakeCurrent(window.deviceContext, legacy);
            wglMakeCurrent(nullptr, nullptr);
        }).join();
        EXPECT_NE(takenElsewhere, 0);
    }
    // busy must be released by its holder thread before it can be deleted here.
    busyRelease.set_value();
    busyHolder.join();
    EXPECT_NE(wglDeleteContext(busy), 0);
    ASSERT_NE(wglMakeCurrent(window.deviceContext, legacy), 0);
    EXPECT_EQ(gl.GetError(), 0u) << "the released context works again once made current";

    // Making another context current gives up the previous one, which another thread may then take.
    ASSERT_NE(wglMakeCurrent(doubleBuffered.deviceContext, other), 0);
    BOOL takenElsewhere = 0;
    std::thread([&] {
        takenElsewhere = wglMakeCurrent(window.deviceContext, legacy);
        wglMakeCurrent(nullptr, nullptr);
    }).join();
    EXPECT_NE(takenElsewhere, 0);

    EXPECT_NE(wglMakeCurrent(nullptr, nullptr), 0);
    // Windows (and Wine) refuse a release with nothing current unless a device context is named.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(wglMakeCurrent(nullptr, nullptr), 0) << "releasing with nothing current and no device context";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // With a device context named, releasing with nothing current succeeds, and still nothing is
    // current.
    EXPECT_NE(wglMakeCurrent(window.deviceContext, nullptr), 0) << "releasing with nothing current";
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    // other is no longer current anywhere, since the first release above released it.
    EXPECT_NE(wglDeleteContext(other), 0);
}

TEST_F(WglContexts, ProcAddressesNeedACurrentContextAndNameOnlyWhatExists) {
    // Nothing is current at the start of the body, so even names that exist are refused.
    for (const char* name : {"glGetString", "wglCreateContextAttribsARB", "wglGetExtensionsStringARB"}) {
        EXPECT_EQ(wglGetProcAddress(name), nullptr) << name << " without a current context";
    }
    ASSERT_NE(wglMakeCurrent(window.deviceContext, legacy), 0);
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"glGetString", true},
        {"glCreateShader", true},
        {"wglGetExtensionsStringARB", true},
        {"wglCreateContextAttribsARB", true},
        {"wglChoosePixelFormatARB", false}, // not offered, and not in the extension list
        {"eglCreateContext", false},        // EGL's own names are not WGL's
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wglGetProcAddress(c.name) != nullptr, c.found) << c.name;
    }
    // A null name gives null, like a name that is not found.
    EXPECT_EQ(wglGetProcAddress(nullptr), nullptr);

    const char* defaults = getExtensions(window.deviceContext);
    ASSERT_NE(defaults, nullptr);
    EXPECT_NE(std::strstr(defaults, "WGL_ARB_create_context"), nullptr);
    EXPECT_NE(std::strstr(defaults, "WGL_ARB_extensions_string"), nullptr);
    // Only a device context the platform knows gets a list; null and a window handle given as a
    // device context get null.
    EXPECT_EQ(getExtensions(nullptr), nullptr);
    EXPECT_EQ(getExtensions(reinterpret_cast<HDC>(window.window)), nullptr);

    const std::string before = defaults;
    // Overrides the list the next call hands out.
    PlatformTest_SetWglExtensions("WGL_ARB_extensions_string");
    EXPECT_STREQ(getExtensions(window.deviceContext), "WGL_ARB_extensions_string");
    // defaults still points at the earlier list, which must keep its contents after the override.
    EXPECT_EQ(before, defaults) << "a list handed out earlier stays readable";
    // A null override goes back to the default list.
    PlatformTest_SetWglExtensions(nullptr);
    EXPECT_EQ(before, getExtensions(window.deviceContext));
    PlatformTest_SetWglExtensions("");
    // Reset discards the override set just before it, so the default list is handed out again.
    PlatformTest_Reset();
    EXPECT_EQ(before, getExtensions(window.deviceContext)) << "reset restores the default list";
}

TEST_F(WglContexts, CreateContextAttribsReadsTheListAsTheExtensionDefines) {
    struct Case {
        const char* what;
        std::vector<int> attributes; // empty: a null list
        DWORD error;                 // ERROR_SUCCESS: a context is made
        int profile;                 // the profile bit of the made context
    };
    const Case cases[] = {
        {"3.3 without profile: core by default", {3, 3}, ERROR_SUCCESS, kCoreProfileBit},
        {"3.3 compatibility",
         {3, 3, WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB},
         ERROR_SUCCESS,
         kCompatibilityProfileBit},
        {"4.1 core, forward compatible, debug",
         {4, 1, WGL_CONTEXT_FLAGS_ARB, WGL_CONTEXT_DEBUG_BIT_ARB | WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB},
         ERROR_SUCCESS,
         kCoreProfileBit},
        // Below 3.2 there are no profiles; Mesa answers 1.0 with its compatibility context.
        {"no list: version 1.0", {}, ERROR_SUCCESS, kCompatibilityProfileBit},
        {"unknown attribute", {3, 3, 0x1234, 1}, ERROR_INVALID_PARAMETER, 0},
        {"no such version 2.7", {2, 7}, ERROR_INVALID_VERSION_ARB, 0},
        {"3.2 with no profile bit", {3, 2, WGL_CONTEXT_PROFILE_MASK_ARB, 0}, ERROR_INVALID_PROFILE_ARB, 0},
        {"3.2 with both profile bits", {3, 2, WGL_CONTEXT_PROFILE_MASK_ARB, 3}, ERROR_INVALID_PROFILE_ARB, 0},
        {"forward compatible 2.1",
         {2, 1, WGL_CONTEXT_FLAGS_ARB, WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB},
         ERROR_INVALID_VERSION_ARB,
         0},
        {"unknown flag", {3, 3, WGL_CONTEXT_FLAGS_ARB, 8}, ERROR_INVALID_PARAMETER, 0},
        {"overlay plane", {3, 3, WGL_CONTEXT_LAYER_PLANE_ARB, 1}, ERROR_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the list from major and minor, then any further pairs, then the ending zero; for
        // example {4, 1, FLAGS, bits} becomes MAJOR, 4, MINOR, 1, FLAGS, bits, 0. No attributes
        // gives a null list.
        std::vector<int> list;
        if (!c.attributes.empty()) {
            list = {WGL_CONTEXT_MAJOR_VERSION_ARB, c.attributes[0], WGL_CONTEXT_MINOR_VERSION_ARB,
                    c.attributes[1]};
            list.insert(list.end(), c.attributes.begin() + 2, c.attributes.end());
            list.push_back(0);
        }
        // Counted before the call, so a refused creation must leave the context count unchanged.
        const int contextsBefore = PlatformTest_LiveCounts().contexts;
        HGLRC context = createAttribs(window.deviceContext, nullptr, list.empty() ? nullptr : list.data());
        if (c.error != ERROR_SUCCESS) {
            EXPECT_EQ(context, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(PlatformTest_LiveCounts().contexts, contextsBefore);
            continue;
        }
        ASSERT_NE(context, nullptr) << GetLastError();
        ASSERT_NE(wglMakeCurrent(window.deviceContext, context), 0);
        int major = 0;
        int minor = 0;
        // Reads the leading major.minor of the version string; both numbers must parse.
        ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(gl.GetString(kVersion)), "%d.%d", &major, &minor),
                  2);
        if (!c.attributes.empty()) {
            // Compares versions as major * 10 + minor: asked 3.3 is 33, and a 4.5 context gives
            // 45, which passes.
            EXPECT_GE(major * 10 + minor, c.attributes[0] * 10 + c.attributes[1])
                << "at least the version asked";
        }
        EXPECT_EQ(ProfileOfCurrentContext(gl), c.profile);
        EXPECT_EQ(gl.GetError(), 0u);
        // Deleting the context while it is current also releases it, so the next case starts with
        // nothing current.
        EXPECT_NE(wglDeleteContext(context), 0);
    }

    TestWindow withoutFormat(false);
    // A device context with no pixel format set cannot have a context made for it.
    EXPECT_EQ(createAttribs(withoutFormat.deviceContext, nullptr, kVersion33), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    // The share handle names no live context, so creation is refused even though the rest is
    // valid.
    EXPECT_EQ(createAttribs(window.deviceContext, reinterpret_cast<HGLRC>(0x10), kVersion33), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_OPERATION) << "a share context must be a live one";
}

TEST_F(WglContexts, ShareListsRefusesWhereWglWouldAndLosesNothing) {
    // Made and deleted at once, so deleted is a handle that no longer names a live context.
    HGLRC deleted = wglCreateContext(window.deviceContext);
    ASSERT_NE(wglDeleteContext(deleted), 0);

    // Each case makes its own new context; `prepare` puts it in the state that makes sharing fail.
    using Prepare = std::function<void(HGLRC & share, HGLRC & target, std::vector<HGLRC> & extra)>;
    struct Case {
        const char* what;
        Prepare prepare;
        DWORD error;
    };
    // glIs* answers no for a name generated but never bound, yet the name is taken: sharing would lose
    // it and hand it out again.
    auto generatesUnboundName = [&](const char* generate) -> Prepare {
        // generate is captured by value because the returned lambda runs after
        // generatesUnboundName has returned; window is reached by reference.
        return [&, generate](HGLRC&, HGLRC& target, std::vector<HGLRC>&) {
            wglMakeCurrent(window.deviceContext, target);
            const auto generateNames = reinterpret_cast<void (*)(int, unsigned*)>(
                reinterpret_cast<void (*)()>(wglGetProcAddress(generate)));
            unsigned name = 0;
            generateNames(1, &name);
            EXPECT_NE(name, 0u) << generate;
            wglMakeCurrent(nullptr, nullptr);
        };
    };
    const Case cases[] = {
        {"null share", [](HGLRC& share, HGLRC&, std::vector<HGLRC>&) { share = nullptr; },
         ERROR_INVALID_HANDLE},
        {"null new context", [](HGLRC&, HGLRC& target, std::vector<HGLRC>&) { target = nullptr; },
         ERROR_INVALID_HANDLE},
        {"deleted share", [&](HGLRC& share, HGLRC&, std::vector<HGLRC>&) { share = deleted; },
         ERROR_INVALID_HANDLE},
        {"deleted new context", [&](HGLRC&, HGLRC& target, std::vector<HGLRC>&) { target = deleted; },
         ERROR_INVALID_HANDLE},
        {"sharing with itself", [](HGLRC& share, HGLRC& target, std::vector<HGLRC>&) { share = target; },
         ERROR_INVALID_PARAMETER},
        {"new context has a texture and is current",
         [&](HGLRC&, HGLRC& target, std::vector<HGLRC>&) {
             wglMakeCurrent(window.deviceContext, target);
             MakeFilledTexture(gl);
         },
         ERROR_INVALID_OPERATION},
        {"new context has a texture and is not current",
         [&](HGLRC&, HGLRC& target, std::vector<HGLRC>&) {
             wglMakeCurrent(window.deviceContext, target);
             MakeFilledTexture(gl);
             wglMakeCurrent(nullptr, nullptr);
         },
         ERROR_INVALID_OPERATION},
        {"new context generated a texture name", generatesUnboundName("glGenTextures"),
         ERROR_INVALID_OPERATION},
        {"new context generated a buffer name", generatesUnboundName("glGenBuffers"),
         ERROR_INVALID_OPERATION},
        {"new context generated a query name", generatesUnboundName("glGenQueries"), ERROR_INVALID_OPERATION},
        {"new context generated a framebuffer name", generatesUnboundName("glGenFramebuffers"),
         ERROR_INVALID_OPERATION},
        {"new context generated a renderbuffer name", generatesUnboundName("glGenRenderbuffers"),
         ERROR_INVALID_OPERATION},
        {"new context generated a vertex array name", generatesUnboundName("glGenVertexArrays"),
         ERROR_INVALID_OPERATION},
        {"new context was made sharing",
         [&](HGLRC&, HGLRC& target, std::vector<HGLRC>&) {
             target = createAttribs(window.deviceContext, legacy, kVersion33);
         },
         ERROR_INVALID_OPERATION},
        {"new context was shared already",
         [&](HGLRC&, HGLRC& target, std::vector<HGLRC>&) { wglShareLists(legacy, target); },
         ERROR_INVALID_OPERATION},
        {"new context is another's share source",
         [&](HGLRC&, HGLRC& target, std::vector<HGLRC>& extra) {
             extra.push_back(createAttribs(window.deviceContext, target, kVersion33));
         },
         ERROR_INVALID_OPERATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh 3.3 context, which by default would share without complaint; the
        // prepare step is what makes it fail.
        HGLRC target = createAttribs(window.deviceContext, nullptr, kVersion33);
        ASSERT_NE(target, nullptr);
        HGLRC share = legacy;
        std::vector<HGLRC> extra;
        // Keeps the context made here so it is deleted even when prepare replaces target with
        // another handle.
        const HGLRC made = target;
        c.prepare(share, target, extra);
        // Read after prepare, since some prepare steps leave the new context current.
        const HGLRC currentBefore = wglGetCurrentContext();
        EXPECT_EQ(wglShareLists(share, target), 0);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(wglGetCurrentContext(), currentBefore) << "the probe puts the thread's context back";
        if (currentBefore != nullptr) {
            // Name 1 is taken to be the texture the prepare step made in the fresh context; after
            // the refusal it must still exist.
            EXPECT_NE(gl.IsTexture(1), 0) << "the refused context keeps its objects";
            EXPECT_EQ(gl.GetError(), 0u);
        }
        wglMakeCurrent(nullptr, nullptr);
        // Contexts made with target as share source are deleted before target itself.
        for (HGLRC context : extra) {
            EXPECT_NE(wglDeleteContext(context), 0);
        }
        // A replacement made by prepare is deleted; the null and deleted handles were never live
        // here.
        if (target != made && target != deleted && target != nullptr) {
            EXPECT_NE(wglDeleteContext(target), 0);
        }
        EXPECT_NE(wglDeleteContext(made), 0);
    }
}

TEST_F(WglContexts, StaleForeignAndMistypedContextHandlesFailWithoutHarm) {
    HGLRC stale = wglCreateContext(window.deviceContext);
    ASSERT_NE(wglDeleteContext(stale), 0);
    int localVariable = 0;
    const struct {
        const char* what;
        HGLRC context;
    } handles[] = {
        {"deleted", stale},
        {"foreign pointer", reinterpret_cast<HGLRC>(&localVariable)},
        {"window handle", reinterpret_cast<HGLRC>(window.window)},
        {"all bits set", reinterpret_cast<HGLRC>(~uintptr_t{0})},
    };
    for (const auto& h : handles) {
        SCOPED_TRACE(h.what);
        EXPECT_EQ(wglMakeCurrent(window.deviceContext, h.context), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(wglDeleteContext(h.context), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(wglShareLists(legacy, h.context), 0);
        EXPECT_EQ(wglShareLists(h.context, legacy), 0);
        // None of the refused calls may leave a context current.
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
    }
    EXPECT_EQ(wglDeleteContext(nullptr), 0);
    // Only legacy is alive, so no refused call made or kept a context.
    EXPECT_EQ(PlatformTest_LiveCounts().contexts, 1);
}

// Every call fails on request, once or always, as a real failure: failure value, an error code, no
// object made or lost, and the call still counted.
TEST_F(WglContexts, EveryCallFailsOnRequestOnceOrAlwaysWithoutSideEffects) {
    // Collects every class, window and context the cases make, so all are released at the end.
    struct Leftovers {
        std::vector<std::string> classes;
        std::vector<HWND> windows;
        std::vector<HGLRC> contexts;
    } left;
    auto newClass = [&left] {
        left.classes.push_back(UniqueClassName("TarnvellInjected"));
        const WNDCLASSEXA record = ClassRecord(left.classes.back().c_str());
        RegisterClassExA(&record);
        return left.classes.back().c_str();
    };
    auto newWindow = [&] {
        left.windows.push_back(MakeWindow(window.className.c_str()));
        return left.windows.back();
    };
    // Contexts made with share given as the share context, all on the test's own window.
    auto newContext = [&](HGLRC share) {
        left.contexts.push_back(createAttribs(window.deviceContext, share, kVersion33));
        return left.contexts.back();
    };
    const PIXELFORMATDESCRIPTOR descriptor = OpenGLWindowDescriptor();
    HWND preparedWindow = nullptr;
    HDC preparedDeviceContext = nullptr;
    HGLRC preparedContext = nullptr;
    const char* preparedClass = nullptr;
    // Makes legacy current on the test's window, for the cases that query the current context.
    auto current = [&] { return wglMakeCurrent(window.deviceContext, legacy) != 0; };

    struct Case {
        const char* call;
        std::function<void()> prepare; // not counted: sets up what the call needs
        std::function<bool()> act;     // makes exactly one call of that name; true on success
    };
    const std::function<void()> nothing = [] {};
    const Case cases[] = {
        {"GetModuleHandleA", nothing, [] { return GetModuleHandleA(nullptr) != nullptr; }},
        {"LoadCursorA", nothing, [] { return LoadCursorA(nullptr, IDC_ARROW) != nullptr; }},
        {"GetStockObject", nothing, [] { return GetStockObject(BLACK_BRUSH) != nullptr; }},
        {"RegisterClassExA", [&] { left.classes.push_back(UniqueClassName("TarnvellInjected")); },
         [&] {
             const WNDCLASSEXA record = ClassRecord(left.classes.back().c_str());
             return RegisterClassExA(&record) != 0;
         }},
        {"UnregisterClassA", [&] { preparedClass = newClass(); },
         [&] { return UnregisterClassA(preparedClass, nullptr) != 0; }},
        {"CreateWindowExA", nothing, [&] { return newWindow() != nullptr; }},
        {"DestroyWindow", [&] { preparedWindow = newWindow(); },
         [&] { return DestroyWindow(preparedWindow) != 0; }},
        {"GetDC", [&] { preparedWindow = newWindow(); }, [&] { return GetDC(preparedWindow) != nullptr; }},
        {"ReleaseDC",
         [&] {
             preparedWindow = newWindow();
             preparedDeviceContext = GetDC(preparedWindow);
         },
         [&] { return ReleaseDC(preparedWindow, preparedDeviceContext) == 1; }},
        {"ChoosePixelFormat", nothing,
         [&] { return ChoosePixelFormat(window.deviceContext, &descriptor) > 0; }},
        {"SetPixelFormat", [&] { preparedDeviceContext = GetDC(newWindow()); },
         [&] { return SetPixelFormat(preparedDeviceContext, window.pixelFormat, &descriptor) != 0; }},
        {"GetPixelFormat", nothing,
         [&] { return GetPixelFormat(window.deviceContext) == window.pixelFormat; }},
        {"wglCreateContext", nothing,
         [&] {
             left.contexts.push_back(wglCreateContext(window.deviceContext));
             return left.contexts.back() != nullptr;
         }},
        {"wglCreateContextAttribsARB", nothing, [&] { return newContext(nullptr) != nullptr; }},
        {"wglDeleteContext", [&] { preparedContext = newContext(nullptr); },
         [&] { return wglDeleteContext(preparedContext) != 0; }},
        {"wglMakeCurrent", nothing, [&] { return wglMakeCurrent(window.deviceContext, legacy) != 0; }},
        {"wglGetCurrentContext", [&] { current(); }, [&] { return wglGetCurrentContext() == legacy; }},
        {"wglGetCurrentDC", [&] { current(); }, [&] { return wglGetCurrentDC() == window.deviceContext; }},
        {"wglGetProcAddress", [&] { current(); }, [] { return wglGetProcAddress("glGetString") != nullptr; }},
        {"wglShareLists", [&] { preparedContext = newContext(nullptr); },
         [&] { return wglShareLists(legacy, preparedContext) != 0; }},
        {"wglGetExtensionsStringARB", nothing,
         [&] { return getExtensions(window.deviceContext) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        for (PlatformFailMode mode : {PlatformFailOnce, PlatformFailAlways}) {
            // prepare runs once per mode, so each mode acts on fresh objects.
            c.prepare();
            PlatformTest_FailCall(c.call, mode);
            // A one-time injection is checked once; an always-on injection three times, to show
            // that it keeps failing.
            const int failures = mode == PlatformFailOnce ? 1 : 3;
            for (int attempt = 0; attempt < failures; ++attempt) {
                const PlatformLiveCounts before = PlatformTest_LiveCounts();
                const long calls = PlatformTest_CallCount(c.call);
                SetLastError(ERROR_SUCCESS);
                EXPECT_FALSE(c.act()) << "attempt " << attempt;
                EXPECT_NE(GetLastError(), ERROR_SUCCESS);
                EXPECT_EQ(PlatformTest_CallCount(c.call), calls + 1) << "failed calls are counted too";
                // A failed call must leave every live count as it was, so no object is made or
                // lost.
                EXPECT_TRUE(PlatformTest_LiveCounts() == before) << Describe(PlatformTest_LiveCounts());
            }
            if (mode == PlatformFailAlways) {
                // An always-on injection lasts until Reset, which clears it before the success
                // check below.
                PlatformTest_Reset();
            }
            EXPECT_TRUE(c.act()) << "after the injected failure is used up or reset";
            // Releases whatever the act or prepare made current; with nothing current this is
            // refused without effect.
            wglMakeCurrent(nullptr, nullptr);
        }
    }
    EXPECT_EQ(wglGetCurrentContext(), nullptr) << "the injected failures made nothing current";

    // Return values are ignored: some of these objects were already released by successful acts,
    // such as DestroyWindow and UnregisterClassA.
    for (HGLRC context : left.contexts) {
        wglDeleteContext(context);
    }
    for (HWND made : left.windows) {
        DestroyWindow(made);
    }
    for (const std::string& name : left.classes) {
        UnregisterClassA(name.c_str(), nullptr);
    }
    // Counting then starts again from zero, and a name never called also counts zero.
    PlatformTest_ResetCallCounts();
    EXPECT_EQ(PlatformTest_CallCount("wglMakeCurrent"), 0);
    EXPECT_EQ(PlatformTest_CallCount("NoSuchCall"), 0);
}

} // namespace
