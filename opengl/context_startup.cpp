// Starting a holder: hidden window, device context with an OpenGL pixel format, a WGL context (legacy, or
// 3.3 sharing with the process-wide one), glbinding bound to it and the start-up report.
#include <atomic>
#include <cstring>
#include <iostream>
#include <memory>

#include <glbinding/ContextInfo.h>
#include <glbinding/Meta.h>
#include <glbinding/Version.h>
#include <glbinding/gl/extension.h>

#include "opengl/gl_base.h"
#include "opengl/holder_release.h"
#include "opengl/layer_binding.h"
#include "opengl/window_keeper.h"

namespace TarnvellGL {

namespace {

// Numbers the hidden windows (and their classes) of the process; the first gets 0.
std::atomic<int32_t> gWindowClassCounter{0};

// Set by a start without share source and read by every start with one. Atomic because starts without a
// share source may run on several render threads at once (when the process-wide holder has no context).
std::atomic<PFNWGLCREATECONTEXTATTRIBSARBPROC> gWglCreateContextAttribsARB{nullptr};

constexpr const char* kWindowClassPrefix = "Tarnvell";
// How many taken class names one start passes over before it gives up: as many as a process can hold.
constexpr int32_t kMaxTakenClassNames = 0x4000;
constexpr const char* kHiddenWindowTitle = "Tarnvell OpenGL";
constexpr int kHiddenWindowSize = 8;
constexpr const char* kCreateContextExtension = "WGL_ARB_create_context";

// OpenGL 3.3; no profile mask and no flags, so the extension's defaults apply.
constexpr int kRenderContextAttributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB,
                                            3, 0};

// Looks up a WGL extension entry point by name, typed as the extension declares it. The detour through
// void(*)() only keeps GCC's -Wcast-function-type quiet; calling through the new type is sound only
// because the driver's entry point has the type its extension declares.
template <typename EntryPoint> EntryPoint LookUpEntryPoint(const char* name) {
    return reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

[[noreturn]] void ThrowOsCallFault() {
    throw TarnvellGL_Fault(FaultOsCall);
}

PIXELFORMATDESCRIPTOR HiddenWindowPixelFormat() {
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 32;
    descriptor.cDepthBits = 8;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    return descriptor;
}

// A context made by a start that then fails is not stored in the holder; delete it here so that the
// failed start leaves no context alive and none of its own current.
void DiscardContext(HGLRC context) {
    if (context == nullptr) {
        return;
    }
    if (wglGetCurrentContext() == context) {
        wglMakeCurrent(nullptr, nullptr);
    }
    wglDeleteContext(context);
}

HGLRC MakeLegacyContext(HDC deviceContext) {
    HGLRC context = wglCreateContext(deviceContext);
    // Also tried without a context: that leaves none current and the entry point lookup below fails.
    if (!wglMakeCurrent(deviceContext, context)) {
        DiscardContext(context);
        ThrowOsCallFault();
    }
    const auto getExtensionsString =
        LookUpEntryPoint<PFNWGLGETEXTENSIONSSTRINGARBPROC>("wglGetExtensionsStringARB");
    if (getExtensionsString == nullptr) {
        DiscardContext(context);
        ThrowOsCallFault();
    }
    // A missing list names no extension. A plain text search: longer names that begin with it count too.
    const char* extensionList = getExtensionsString(deviceContext);
    if (extensionList != nullptr && std::strstr(extensionList, kCreateContextExtension) != nullptr) {
        // Stored as this driver gives it, null included: a pointer from an earlier start must not let a
        // start succeed whose own driver has no such entry point.
        gWglCreateContextAttribsARB.store(
            LookUpEntryPoint<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB"));
    }
    if (gWglCreateContextAttribsARB.load() == nullptr) {
        DiscardContext(context);
        ThrowOsCallFault();
    }
    return context;
}

HGLRC MakeSharedContext(HDC deviceContext, HGLRC shareContext) {
    const PFNWGLCREATECONTEXTATTRIBSARBPROC createContextAttribs = gWglCreateContextAttribsARB.load();
    // Only a start without share source finds the entry point; without one there is nothing to call.
    if (createContextAttribs == nullptr) {
        ThrowOsCallFault();
    }
    // Made without a share context, and joined to the share context's objects while it still holds none:
    // before it is first made current. Windows asks only that it hold no objects; Wine also refuses a
    // context that has ever been current, so this order is the one both accept.
    HGLRC context = createContextAttribs(deviceContext, nullptr, kRenderContextAttributes);
    if (context == nullptr) {
        ThrowOsCallFault();
    }
    if (!wglShareLists(shareContext, context) || !wglMakeCurrent(deviceContext, context)) {
        DiscardContext(context);
        ThrowOsCallFault();
    }
    return context;
}

std::string VersionText(const glbinding::Version& version) {
    if (version.majorVersion() == 0 && version.minorVersion() == 0) {
        return "-.-";
    }
    return std::to_string(version.majorVersion()) + "." + std::to_string(version.minorVersion());
}

bool HoldsPlatformObjects(const TarnvellGL_EffectCommonData& holder) {
    return holder.window != nullptr || holder.deviceContext != nullptr || holder.glContext != nullptr ||
           !holder.windowClassName.empty();
}

} // namespace

void TarnvellGL_EffectCommonData::OpenHiddenContext(const TarnvellGL_EffectCommonData* shareFrom) {
    const std::shared_ptr<WindowKeeper> keeper = WindowKeeper::ForCallingThread();
    // Windows of this thread's holders that were let go on other threads can go now.
    keeper->ReleaseHandedOver();
    // An earlier start that failed part-way left its class, window and device context here; release them
    // before this start's replace them, so that nothing of that attempt is lost.
    if (HoldsPlatformObjects(*this)) {
        ReleaseHolderPlatformObjects(*this);
    }

    window = MakeHiddenWindow(windowClassName);
    windowKeeper = keeper;
    // A null device context is not tested: the pixel format step then fails.
    deviceContext = GetDC(window);
    glContext = MakeContextOnDC(deviceContext, shareFrom != nullptr ? shareFrom->glContext : nullptr);
    BindLoaderAndLogInfo();
    extensions = glbinding::ContextInfo::extensions();
}

HWND MakeHiddenWindow(std::string& windowClassName) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.hIconSm = nullptr;

    // A name can still be registered: the classes are the executable's, so an earlier load of this module
    // (whose counter started at 0 as well) may have left its classes behind. One with no window left is
    // unregistered and its name taken; one whose window lives on with its thread is passed over for the
    // next number (that thread's next start releases it); the counter still only grows.
    for (int32_t attempt = 0;; ++attempt) {
        const int32_t number = gWindowClassCounter.fetch_add(1);
        // Stored before registering, so that the holder's destruction unregisters it whatever happens next.
        windowClassName = kWindowClassPrefix + std::to_string(number);
        windowClass.lpszClassName = windowClassName.c_str();
        if (WindowKeeper::RegisterClassOfThisLoad(windowClass) != 0) {
            break;
        }
        if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            ThrowOsCallFault();
        }
        // Not ours: the holder must not unregister it.
        windowClassName.clear();
        if (attempt + 1 == kMaxTakenClassNames) {
            ThrowOsCallFault();
        }
    }

    // Never shown; 8 by 8 is enough to carry a device context.
    HWND window = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, windowClassName.c_str(),
                                  kHiddenWindowTitle, WS_OVERLAPPED, 0, 0, kHiddenWindowSize,
                                  kHiddenWindowSize, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        ThrowOsCallFault();
    }
    WindowKeeper::ForCallingThread()->Track(window, windowClassName);
    return window;
}

HGLRC MakeContextOnDC(HDC deviceContext, HGLRC shareContext) {
    const PIXELFORMATDESCRIPTOR descriptor = HiddenWindowPixelFormat();
    const int pixelFormat = ChoosePixelFormat(deviceContext, &descriptor);
    if (pixelFormat == 0) {
        ThrowOsCallFault();
    }
    if (!SetPixelFormat(deviceContext, pixelFormat, &descriptor)) {
        ThrowOsCallFault();
    }
    return shareContext == nullptr ? MakeLegacyContext(deviceContext)
                                   : MakeSharedContext(deviceContext, shareContext);
}

void BindLoaderAndLogInfo() {
    UseLayerBinding();
    const std::string versionText = VersionText(glbinding::ContextInfo::version());
    const std::string vendor = glbinding::ContextInfo::vendor();
    const std::string renderer = glbinding::ContextInfo::renderer();
    // The labels are all 17 characters wide so that the values line up.
    std::cout << std::endl;
    std::cout << "OpenGL Version:  " << versionText << std::endl;
    std::cout << "OpenGL Vendor:   " << vendor << std::endl;
    std::cout << "OpenGL Renderer: " << renderer << std::endl;
    std::cout << "OpenGL Revision: " << glbinding::Meta::glRevision() << " (gl.xml)" << std::endl;
    std::cout << std::endl;
}

} // namespace TarnvellGL
