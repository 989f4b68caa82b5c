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

BOOL wglDeleteContext(HGLRC context) {
    test_support::RecordDeletedContext(context);
    test_support::RecordReleaseCall("wglDeleteContext");
    return NextDefinition<BOOL (*)(HGLRC)>("wglDeleteContext")(context);
}

BOOL wglMakeCurrent(HDC deviceContext, HGLRC context) {
    test_support::RecordReleaseCall("wglMakeCurrent");
    if (test_support::RefuseMakeCurrent(context)) {
        return 0;
    }
    return NextDefinition<BOOL (*)(HDC, HGLRC)>("wglMakeCurrent")(deviceContext, context);
}

int ReleaseDC(HWND window, HDC deviceContext) {
    test_support::RecordReleaseCall("ReleaseDC");
    return NextDefinition<int (*)(HWND, HDC)>("ReleaseDC")(window, deviceContext);
}

BOOL DestroyWindow(HWND window) {
    test_support::RecordReleaseCall("DestroyWindow");
    return NextDefinition<BOOL (*)(HWND)>("DestroyWindow")(window);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    test_support::RecordReleaseCall("UnregisterClassA");
    return NextDefinition<BOOL (*)(LPCSTR, HINSTANCE)>("UnregisterClassA")(className, instance);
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
