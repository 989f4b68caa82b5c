#include <dlfcn.h>

#include <mutex>

#include "module_context_log.h"

namespace {

std::mutex gLogMutex;
std::vector<HGLRC> gCreated;
std::vector<HGLRC> gDeleted;

template <typename Function> Function NextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Defined in the executable, so the module's calls, resolved in the global scope, come here first.
HGLRC wglCreateContext(HDC deviceContext) {
    const HGLRC context = NextDefinition<HGLRC (*)(HDC)>("wglCreateContext")(deviceContext);
    std::lock_guard<std::mutex> lock(gLogMutex);
    gCreated.push_back(context);
    return context;
}

BOOL wglDeleteContext(HGLRC context) {
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        gDeleted.push_back(context);
    }
    return NextDefinition<BOOL (*)(HGLRC)>("wglDeleteContext")(context);
}

namespace test_support {

void StartModuleContextLog(const std::string&) {}

std::vector<HGLRC> CreatedContexts() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gCreated;
}

std::vector<HGLRC> DeletedContexts() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gDeleted;
}

void ForgetDeletedContexts() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gDeleted.clear();
}

} // namespace test_support
