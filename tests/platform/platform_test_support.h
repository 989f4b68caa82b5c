// What the platform tests share: a hidden window with its device context and pixel format, made and
// released the way the OpenGL layer does it, and the descriptor the layer asks for.
#pragma once

#include "platform/win32.h"
#include "platform/win32_testing.h"

#include <atomic>
#include <string>

namespace platform_test {

// Sets draw-to-window and OpenGL support, then ORs in extraFlags; the tests pass PFD_DOUBLEBUFFER
// here to get a window whose pixel format differs from the default one.
inline PIXELFORMATDESCRIPTOR OpenGLWindowDescriptor(DWORD extraFlags = 0) {
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | extraFlags;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 32;
    descriptor.cDepthBits = 8;
    return descriptor;
}

// The record only points at the name, so the caller keeps the string alive; TestWindow passes its
// own className member for this.
inline WNDCLASSEXA ClassRecord(const char* name) {
    WNDCLASSEXA record{};
    record.cbSize = sizeof(WNDCLASSEXA);
    record.style = CS_HREDRAW | CS_VREDRAW;
    record.lpfnWndProc = DefWindowProcA;
    record.hInstance = GetModuleHandleA(nullptr);
    record.lpszClassName = name;
    return record;
}

// The counter is atomic and shared by every caller, so windows made at once on render threads
// still get distinct names, for example "TarnvellTest0", then "TarnvellTest1".
inline std::string UniqueClassName(const char* prefix) {
    static std::atomic<int> counter{0};
    return std::string(prefix) + std::to_string(counter.fetch_add(1));
}

// The window is 8 by 8 at the origin, with no parent, menu or instance; the framebuffer test
// checks its viewport against that size.
inline HWND MakeWindow(const char* className) {
    return CreateWindowExA(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, className, "test window", WS_OVERLAPPED, 0, 0,
                           8, 8, nullptr, nullptr, nullptr, nullptr);
}

// A registered class, its window and the window's device context, optionally with a pixel format; all
// released on destruction, on the thread that made them.
struct TestWindow {
    std::string className;
    HWND window = nullptr;
    HDC deviceContext = nullptr;
    int pixelFormat = 0;

    // Each step runs only if the one before it worked; on any failure the later members keep their
    // null or zero value, and ready() reports false.
    explicit TestWindow(bool withPixelFormat = true, DWORD extraFlags = 0)
        : className(UniqueClassName("TarnvellTest")) {
        const WNDCLASSEXA record = ClassRecord(className.c_str());
        if (RegisterClassExA(&record) == 0) {
            return;
        }
        window = MakeWindow(className.c_str());
        deviceContext = GetDC(window);
        if (withPixelFormat && deviceContext != nullptr) {
            const PIXELFORMATDESCRIPTOR descriptor = OpenGLWindowDescriptor(extraFlags);
            pixelFormat = ChoosePixelFormat(deviceContext, &descriptor);
            // A refused format is zeroed so that ready() does not report a format the device
            // context lacks.
            if (SetPixelFormat(deviceContext, pixelFormat, &descriptor) == 0) {
                pixelFormat = 0;
            }
        }
    }
    // Releases in reverse order of making: device context, then window, then class.
    // UnregisterClassA runs even when registration failed, and its result is not checked.
    ~TestWindow() {
        if (deviceContext != nullptr) {
            ReleaseDC(window, deviceContext);
        }
        if (window != nullptr) {
            DestroyWindow(window);
        }
        UnregisterClassA(className.c_str(), nullptr);
    }
    bool ready() const { return deviceContext != nullptr && (pixelFormat != 0); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
};

// Compares all four live counts; Describe gives the readable form for assertion messages.
inline bool operator==(const PlatformLiveCounts& a, const PlatformLiveCounts& b) {
    return a.classes == b.classes && a.windows == b.windows && a.deviceContexts == b.deviceContexts &&
           a.contexts == b.contexts;
}

inline std::string Describe(const PlatformLiveCounts& counts) {
    return "classes " + std::to_string(counts.classes) + ", windows " + std::to_string(counts.windows) +
           ", device contexts " + std::to_string(counts.deviceContexts) + ", contexts " +
           std::to_string(counts.contexts);
}

} // namespace platform_test
