// A WGL context of the compositing host application's own, made current on the constructing thread the way a
// host application would, so that tests can see the effect put it back around a command.
#pragma once

#include <stdexcept>

#include "platform/win32.h"

namespace test_support {

class HostOwnContext {
  public:
    HostOwnContext() {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.lpszClassName = kClassName;
        if (RegisterClassExA(&windowClass) == 0) {
            throw std::runtime_error("host window class not registered");
        }
        window_ = CreateWindowExA(0, kClassName, "host", WS_OVERLAPPED, 0, 0, 8, 8, nullptr, nullptr, nullptr,
                                  nullptr);
        deviceContext_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR format{};
        format.nSize = sizeof format;
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        SetPixelFormat(deviceContext_, ChoosePixelFormat(deviceContext_, &format), &format);
        context_ = wglCreateContext(deviceContext_);
        if (context_ == nullptr || wglMakeCurrent(deviceContext_, context_) == 0) {
            throw std::runtime_error("host context not made current");
        }
    }
    ~HostOwnContext() {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context_);
        ReleaseDC(window_, deviceContext_);
        DestroyWindow(window_);
        UnregisterClassA(kClassName, nullptr);
    }
    HostOwnContext(const HostOwnContext&) = delete;
    HostOwnContext& operator=(const HostOwnContext&) = delete;

    HGLRC Context() const { return context_; }
    HDC DeviceContext() const { return deviceContext_; }

    // The host's context and device context are current on the calling thread.
    bool IsCurrent() const {
        return wglGetCurrentContext() == context_ && wglGetCurrentDC() == deviceContext_;
    }

  private:
    static constexpr const char* kClassName = "HostApplicationWindow";
    HWND window_ = nullptr;
    HDC deviceContext_ = nullptr;
    HGLRC context_ = nullptr;
};

} // namespace test_support

// The spelling the render tests name it by.
namespace render_test {
using test_support::HostOwnContext;
} // namespace render_test
