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
    return NextDefinition<BOOL (*)(HGLRC)>("wglDeleteContext")(context);
}

namespace test_support {

void StartModuleContextLog(const std::string&) {}

} // namespace test_support
