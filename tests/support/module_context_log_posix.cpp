#include <dlfcn.h>

#include "module_context_log.h"

namespace {

template <typename Function> Function NextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Defined in the executable, so the module's calls, resolved in the global scope, come here first.
HGLRC wglCreateContext(HDC deviceContext) {
    const HGLRC context = NextDefinition<HGLRC (*)(HDC)>("wglCreateContext")(deviceContext);
    test_support::RecordCreatedContext(context);
    return context;
}

template <typename Handle> uintptr_t Value(Handle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

BOOL wglDeleteContext(HGLRC context) {
    test_support::RecordDeletedContext(context);
    test_support::RecordReleaseCall("wglDeleteContext");
    const BOOL result = NextDefinition<BOOL (*)(HGLRC)>("wglDeleteContext")(context);
    test_support::RecordModuleCall({"wglDeleteContext", 0, 0, Value(context), "", result != 0});
    return result;
}

BOOL wglMakeCurrent(HDC deviceContext, HGLRC context) {
    test_support::RecordReleaseCall("wglMakeCurrent");
    const BOOL result = test_support::RefuseMakeCurrent(context)
                            ? 0
                            : NextDefinition<BOOL (*)(HDC, HGLRC)>("wglMakeCurrent")(deviceContext, context);
    test_support::RecordModuleCall(
        {"wglMakeCurrent", 0, Value(deviceContext), Value(context), "", result != 0});
    return result;
}

HDC GetDC(HWND window) {
    const HDC deviceContext = NextDefinition<HDC (*)(HWND)>("GetDC")(window);
    test_support::RecordModuleCall(
        {"GetDC", Value(window), Value(deviceContext), 0, "", deviceContext != nullptr});
    return deviceContext;
}

int ReleaseDC(HWND window, HDC deviceContext) {
    test_support::RecordReleaseCall("ReleaseDC");
    const int result = NextDefinition<int (*)(HWND, HDC)>("ReleaseDC")(window, deviceContext);
    test_support::RecordModuleCall({"ReleaseDC", Value(window), Value(deviceContext), 0, "", result != 0});
    return result;
}

BOOL DestroyWindow(HWND window) {
    test_support::RecordReleaseCall("DestroyWindow");
    const BOOL result = NextDefinition<BOOL (*)(HWND)>("DestroyWindow")(window);
    test_support::RecordModuleCall({"DestroyWindow", Value(window), 0, 0, "", result != 0});
    return result;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    test_support::RecordReleaseCall("UnregisterClassA");
    const BOOL result = NextDefinition<BOOL (*)(LPCSTR, HINSTANCE)>("UnregisterClassA")(className, instance);
    test_support::RecordModuleCall(
        {"UnregisterClassA", 0, 0, 0, className != nullptr ? className : "", result != 0});
    return result;
}

// glbinding's look-up of every OpenGL entry point on Linux; the test target exports it so that the
// glbinding library's calls find it. The system's comes from the OpenGL library itself: the module loads
// it into a scope of its own, which the test's next definition does not reach.
extern "C" __attribute__((visibility("default"))) void (*glXGetProcAddress(const unsigned char* name))() {
    test_support::RecordLookup();
    using LookUp = void (*(*)(const unsigned char*))();
    static const LookUp systemLookUp = [] {
        void* library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
        return library != nullptr ? reinterpret_cast<LookUp>(dlsym(library, "glXGetProcAddress")) : nullptr;
    }();
    return systemLookUp != nullptr ? systemLookUp(name) : nullptr;
}

namespace test_support {

void StartModuleContextLog(const std::string&) {}

} // namespace test_support
