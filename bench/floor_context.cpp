/*
 * Builds a hidden 8x8 window with an OpenGL pixel format. It uses a temporary legacy context only
 * to fetch wglCreateContextAttribsARB, then keeps the 3.3 context that call makes. Destroy undoes
 * everything the constructor acquired, in reverse order, both when a step throws and in the
 * destructor. MakeCurrent binds the context to the calling thread and switches glbinding to this
 * module's handle, initializing that handle once per process; Release unbinds whatever is current
 * on the thread.
 */
#include "bench/floor_context.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include <glbinding/Binding.h>
#include <glbinding/ContextHandle.h>

namespace tarnvell_bench {
namespace {

constexpr const char* kWindowClass = "TarnvellBenchFloor";
// Attribute pairs asking for version 3.3, ended by the 0 that wglCreateContextAttribsARB needs as
// a terminator.
constexpr int kContextAttributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, 0};

// glbinding keys its state by a handle of our choosing; the bench's own, registered once and never
// released (the effect's module registers its own in the same glbinding library).
constexpr glbinding::ContextHandle kFloorBindingHandle = 0x466c6f72;
std::once_flag gFloorBindingRegistered;

// Reads GetLastError only when the message is built, so it must be called straight after the
// failing call, before another call can overwrite the code.
[[noreturn]] void Refuse(const std::string& call) {
    throw std::runtime_error("floor context: " + call + " failed (error " + std::to_string(GetLastError()) +
                             ")");
}

template <typename EntryPoint> EntryPoint LookUp(const char* name) {
    // wglGetProcAddress returns a generic function pointer; the cast goes through void(*)() so it
    // stays a cast between function pointer types, and a null result stays null.
    return reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

} // namespace

FloorGLContext::FloorGLContext() {
    instance_ = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance_;
    windowClass.lpszClassName = kWindowClass;
    // The class name is fixed, so constructing a second FloorGLContext while the first is alive
    // fails here, because the first still holds the class.
    if (!RegisterClassExA(&windowClass)) {
        Refuse("RegisterClassExA");
    }
    // Set before the try, so a later failure in the constructor unregisters the class through
    // Destroy.
    classRegistered_ = true;
    try {
        window_ = CreateWindowExA(0, kWindowClass, "floor", WS_OVERLAPPED, 0, 0, 8, 8, nullptr, nullptr,
                                  instance_, nullptr);
        if (!window_) {
            Refuse("CreateWindowExA");
        }
        deviceContext_ = GetDC(window_);
        if (!deviceContext_) {
            Refuse("GetDC");
        }
        PIXELFORMATDESCRIPTOR format{};
        format.nSize = sizeof(format);
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        format.cDepthBits = 8;
        format.iLayerType = PFD_MAIN_PLANE;
        const int formatIndex = ChoosePixelFormat(deviceContext_, &format);
        if (formatIndex == 0 || !SetPixelFormat(deviceContext_, formatIndex, &format)) {
            Refuse("ChoosePixelFormat/SetPixelFormat");
        }
        // A legacy context is needed to look up the entry point that makes a 3.3 one.
        HGLRC legacy = wglCreateContext(deviceContext_);
        if (!legacy || !wglMakeCurrent(deviceContext_, legacy)) {
            wglDeleteContext(legacy);
            Refuse("wglCreateContext");
        }
        const auto createContextAttribs =
            LookUp<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB");
        context_ = createContextAttribs ? createContextAttribs(deviceContext_, nullptr, kContextAttributes)
                                        : nullptr;
        // The legacy context is unbound and deleted whether or not the 3.3 one was made; the new
        // context stays not current until MakeCurrent.
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(legacy);
        if (!context_) {
            Refuse("wglCreateContextAttribsARB");
        }
    } catch (...) {
        Destroy();
        throw;
    }
}

FloorGLContext::~FloorGLContext() {
    Destroy();
}

void FloorGLContext::Destroy() {
    if (context_) {
        if (wglGetCurrentContext() == context_) {
            wglMakeCurrent(nullptr, nullptr);
        }
        wglDeleteContext(context_);
        context_ = nullptr;
    }
    if (deviceContext_) {
        ReleaseDC(window_, deviceContext_);
        deviceContext_ = nullptr;
    }
    if (window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (classRegistered_) {
        UnregisterClassA(kWindowClass, instance_);
        classRegistered_ = false;
    }
}

void FloorGLContext::MakeCurrent() {
    if (!wglMakeCurrent(deviceContext_, context_)) {
        Refuse("wglMakeCurrent");
    }
    std::call_once(gFloorBindingRegistered,
                   [] { glbinding::Binding::initialize(kFloorBindingHandle, false, false); });
    glbinding::Binding::useContext(kFloorBindingHandle);
}

void FloorGLContext::Release() {
    wglMakeCurrent(nullptr, nullptr);
}

} // namespace tarnvell_bench
