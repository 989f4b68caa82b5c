/*
 * Wraps EGL behind the opaque types of egl_backend.h. EglDisplayReady opens one Mesa surfaceless
 * display and chooses one configuration (pbuffer, OpenGL, 8-bit RGB) the first time anything needs
 * them. Every other call checks it first, and all contexts and pbuffer drawables use that one
 * configuration. Per-thread flags record whether a thread touched EGL and whether OpenGL is its
 * bound API. Creating a context and making one current bind the API lazily, and EglReleaseThread
 * skips threads that never used EGL. EGL errors are sorted into EglFailure kinds for the layer
 * above.
 */
#include "egl_backend.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace tarnvell_platform {
namespace {

// `display` and `config` are written before `ready` is stored with release, so a reader that loads
// `ready` with acquire sees them filled in.
struct EglDisplayState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    std::atomic<bool> ready{false};
};

// Opened once and never terminated: eglTerminate at exit would unload the driver before the leak
// checker runs and make it report the driver's allocations as ours.
EglDisplayState& DisplayState() {
    static EglDisplayState* state = new EglDisplayState();
    return *state;
}

void ReportDisplayFailure(const char* step, EGLint error) {
    std::fprintf(stderr,
                 "Win32/WGL platform: cannot open the EGL display (%s failed: %s); every OpenGL "
                 "context call will fail.\n",
                 step, EglErrorName(error).c_str());
}

// Each failing step prints one line and returns with `ready` still false and the state left empty.
void OpenDisplay(EglDisplayState& state) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        ReportDisplayFailure("eglGetProcAddress(eglGetPlatformDisplayEXT)", eglGetError());
        return;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        ReportDisplayFailure("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)", eglGetError());
        return;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
        ReportDisplayFailure("eglInitialize", eglGetError());
        return;
    }
    // A surfaceless display has no windows, so the pbuffer bit lets EglCreateDrawable give
    // contexts a drawable.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // Only the first matching configuration is taken. configCount below 1 catches a call that
    // succeeds but matches nothing; eglGetError may then report EGL_SUCCESS.
    if (eglChooseConfig(display, configAttributes, &config, 1, &configCount) != EGL_TRUE || configCount < 1) {
        ReportDisplayFailure("eglChooseConfig(OpenGL, pbuffer, RGB8)", eglGetError());
        return;
    }
    state.display = display;
    state.config = config;
    state.ready.store(true, std::memory_order_release);
}

thread_local bool tUsedEgl = false;
thread_local bool tOpenGLApiBound = false;

// EGL keeps the bound client API per thread: every thread must choose OpenGL before it creates or makes
// current an OpenGL context.
bool BindOpenGLApiOnThisThread() {
    tUsedEgl = true;
    // Once bound, the flag stays true until EglReleaseThread. A failed eglBindAPI leaves it false,
    // so the next call on the thread tries again.
    if (!tOpenGLApiBound) {
        tOpenGLApiBound = eglBindAPI(EGL_OPENGL_API) == EGL_TRUE;
    }
    return tOpenGLApiBound;
}

EglResult Failed(EglFailure failure, EGLint error) {
    EglResult result;
    result.failure = failure;
    result.eglError = error;
    return result;
}

} // namespace

bool EglDisplayReady() {
    static std::once_flag opened;
    EglDisplayState& state = DisplayState();
    // Concurrent first callers wait for OpenDisplay. Because OpenDisplay returns normally even
    // when it fails, the flag is spent and a failed open is never retried.
    std::call_once(opened, [&state] { OpenDisplay(state); });
    return state.ready.load(std::memory_order_acquire);
}

EglResult EglCreateContext(const std::vector<int>& attributes, EglContext share, EglContext& created) {
    // Cleared first, so a caller sees null on every failure path.
    created = nullptr;
    if (!EglDisplayReady()) {
        return Failed(EglFailure::NoDisplay, 0);
    }
    if (!BindOpenGLApiOnThisThread()) {
        return Failed(EglFailure::Other, eglGetError());
    }
    std::vector<EGLint> list(attributes.begin(), attributes.end());
    // An empty list becomes just EGL_NONE, which asks for the driver's default kind of context.
    if (list.empty() || list.back() != EGL_NONE) {
        list.push_back(EGL_NONE);
    }
    const EglDisplayState& state = DisplayState();
    EGLContext context =
        eglCreateContext(state.display, state.config, share != nullptr ? share : EGL_NO_CONTEXT, list.data());
    if (context == EGL_NO_CONTEXT) {
        const EGLint error = eglGetError();
        // Match, config and attribute errors are reported as BadVersion, allocation errors as
        // OutOfMemory, and everything else as Other with the raw code kept.
        switch (error) {
        case EGL_BAD_MATCH:
        case EGL_BAD_CONFIG:
        case EGL_BAD_ATTRIBUTE:
            return Failed(EglFailure::BadVersion, error);
        case EGL_BAD_ALLOC:
            return Failed(EglFailure::OutOfMemory, error);
        default:
            return Failed(EglFailure::Other, error);
        }
    }
    created = context;
    return EglResult{};
}

void EglDestroyContext(EglContext context) {
    // A null context does nothing.
    if (context != nullptr && EglDisplayReady()) {
        eglDestroyContext(DisplayState().display, context);
    }
}

EglSurface EglCreateDrawable(int width, int height) {
    if (!EglDisplayReady()) {
        return nullptr;
    }
    // Width and height go to EGL as given; EGL's refusal shows only as a null result.
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    const EglDisplayState& state = DisplayState();
    EGLSurface surface = eglCreatePbufferSurface(state.display, state.config, attributes);
    return surface != EGL_NO_SURFACE ? surface : nullptr;
}

void EglDestroyDrawable(EglSurface surface) {
    if (surface != nullptr && EglDisplayReady()) {
        eglDestroySurface(DisplayState().display, surface);
    }
}

EglResult EglMakeCurrent(EglContext context, EglSurface surface) {
    if (!EglDisplayReady()) {
        return Failed(EglFailure::NoDisplay, 0);
    }
    if (!BindOpenGLApiOnThisThread()) {
        return Failed(EglFailure::Other, eglGetError());
    }
    const EGLContext target = context != nullptr ? context : EGL_NO_CONTEXT;
    // A surface is used only together with a context. For example, (null, surface) binds
    // EGL_NO_CONTEXT with no surfaces, which releases whatever is current on this thread.
    const EGLSurface drawable = context != nullptr && surface != nullptr ? surface : EGL_NO_SURFACE;
    if (eglMakeCurrent(DisplayState().display, drawable, drawable, target) != EGL_TRUE) {
        const EGLint error = eglGetError();
        return Failed(error == EGL_BAD_ALLOC ? EglFailure::OutOfMemory : EglFailure::Other, error);
    }
    return EglResult{};
}

void EglReleaseThread() {
    // A thread that never used EGL has nothing to free, and must not open the display on its way out.
    if (tUsedEgl) {
        eglReleaseThread();
        // eglReleaseThread also resets the bound API; a later call on this thread (another library's
        // thread-exit clean-up) must bind it again.
        tUsedEgl = false;
        tOpenGLApiBound = false;
    }
}

void* EglGetProcAddress(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

std::string EglErrorName(int error) {
    switch (error) {
    case EGL_SUCCESS:
        return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED:
        return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
        return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
        return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
        return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
        return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
        return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE:
        return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY:
        return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
        return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP:
        return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW:
        return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER:
        return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE:
        return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST:
        return "EGL_CONTEXT_LOST";
    default: {
        std::ostringstream text;
        // For example, an unlisted value of 255 gives "unknown EGL error 0xff".
        text << "unknown EGL error 0x" << std::hex << error;
        return text.str();
    }
    }
}

} // namespace tarnvell_platform
