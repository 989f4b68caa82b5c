// The WGL half of the stand-in: contexts made on device contexts with a pixel format, made current per
// thread, shared and deleted under the rules of WGL, each backed by an EGL context that draws to a
// pbuffer of the window it is current on (its default framebuffer). The table mutex is held across the
// EGL calls: they are short on this driver, and holding it keeps a context from being made current,
// shared or deleted by two threads at once.
#include "call_gate.h"
#include "context_attributes.h"
#include "object_probe.h"
#include "platform_state.h"

#include <cstdio>
#include <cstring>

using namespace tarnvell_platform;

namespace {

constexpr const char* kDefaultWglExtensions =
    "WGL_ARB_extensions_string WGL_ARB_create_context WGL_ARB_create_context_profile";

template <typename Result> Result FailWith(DWORD error, Result result) {
    SetThreadError(error);
    return result;
}

DWORD ErrorForEglFailure(const EglResult& result) {
    switch (result.failure) {
    case EglFailure::BadVersion:
        return ERROR_INVALID_VERSION_ARB;
    case EglFailure::OutOfMemory:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EglFailure::None:
        return ERROR_SUCCESS;
    default:
        return ERROR_INVALID_OPERATION;
    }
}

// The pixel format of the window behind a device context; 0 for an unknown device context or a window
// without a format. Call with the state's mutex held.
int PixelFormatOfLocked(PlatformState& state, HDC deviceContext) {
    auto found = state.deviceContexts.find(Key(deviceContext));
    if (found == state.deviceContexts.end()) {
        return 0;
    }
    auto window = state.windows.find(Key(found->second.window));
    return window != state.windows.end() ? window->second.pixelFormat : 0;
}

// What `context` draws to by default when current on this device context, made on first use; null for
// an unknown device context (or when EGL cannot make one: the context then works without a default
// framebuffer). Call with the state's mutex held.
EglSurface DrawableOfLocked(PlatformState& state, HDC deviceContext, HGLRC context) {
    auto found = state.deviceContexts.find(Key(deviceContext));
    if (found == state.deviceContexts.end() || context == nullptr) {
        return nullptr;
    }
    auto window = state.windows.find(Key(found->second.window));
    if (window == state.windows.end()) {
        return nullptr;
    }
    EglSurface& drawable = window->second.drawables[Key(context)];
    if (drawable == nullptr) {
        drawable = EglCreateDrawable(window->second.width, window->second.height);
    }
    return drawable;
}

// Destroys the drawables a deleted context had on every window. Call with the state's mutex held.
void ForgetDrawablesLocked(PlatformState& state, HGLRC context) {
    for (auto& [key, window] : state.windows) {
        auto drawable = window.drawables.find(Key(context));
        if (drawable != window.drawables.end()) {
            EglDestroyDrawable(drawable->second);
            window.drawables.erase(drawable);
        }
    }
}

// Checks the device context a new context is made for: it must be known and have a pixel format.
DWORD CheckCreationTargetLocked(PlatformState& state, HDC deviceContext, int& pixelFormat) {
    if (state.deviceContexts.count(Key(deviceContext)) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    pixelFormat = PixelFormatOfLocked(state, deviceContext);
    return pixelFormat != 0 ? ERROR_SUCCESS : ERROR_INVALID_PIXEL_FORMAT;
}

HGLRC AddContextLocked(PlatformState& state, EglContext egl, std::vector<int> attributes, int pixelFormat,
                       uint64_t shareGroup) {
    const uintptr_t key = NewHandleValue(state, HandleKind::Context);
    ContextRecord record;
    record.egl = egl;
    record.eglAttributes = std::move(attributes);
    record.pixelFormat = pixelFormat;
    record.shareGroup = shareGroup != 0 ? shareGroup : state.nextShareGroup++;
    state.contexts.emplace(key, std::move(record));
    return FromKey<HGLRC>(key);
}

bool SharesWithOthersLocked(const PlatformState& state, uintptr_t key, uint64_t group) {
    for (const auto& [otherKey, other] : state.contexts) {
        if (otherKey != key && other.shareGroup == group) {
            return true;
        }
    }
    return false;
}

// Asks whether `context` holds objects. When it is not current on the calling thread it is made current
// here for the probe and the thread's own context is put back afterwards. Call with the state's mutex
// held, so that no other thread can take the context meanwhile.
bool HasObjectsLocked(PlatformState& state, ContextRecord& context, bool currentHere) {
    if (!context.everCurrent) {
        return false; // a context never made current has made nothing
    }
    if (currentHere) {
        return CurrentContextHasObjects();
    }
    if (!EglMakeCurrent(context.egl).ok()) {
        return true; // cannot tell: refuse rather than lose objects
    }
    const bool hasObjects = CurrentContextHasObjects();
    ThreadCurrent& current = CurrentOnThisThread();
    auto previous = state.contexts.find(Key(current.context));
    EglContext restore = previous != state.contexts.end() ? previous->second.egl : nullptr;
    if (!EglMakeCurrent(restore, DrawableOfLocked(state, current.deviceContext, current.context)).ok()) {
        // The thread's own context could not be put back; record the truth: nothing is current.
        if (previous != state.contexts.end()) {
            previous->second.currentOn = kNoThread;
        }
        current = ThreadCurrent{};
        EglMakeCurrent(nullptr);
    }
    return hasObjects;
}

// WGL makes the thread's current context not current when wglMakeCurrent fails, whatever the reason
// (EGL would keep it); callers that go on drawing after a failure must not reach the previous context.
// Call with the state's mutex held.
BOOL FailMakeCurrentLocked(PlatformState& state, DWORD error) {
    ReleaseCurrentLocked(state);
    return FailWith<BOOL>(error, kFalse);
}

const char* WglGetExtensionsStringARB(HDC deviceContext) {
    if (EnterCall(CallId::wglGetExtensionsStringARB)) {
        return FailWith<const char*>(ERROR_INVALID_OPERATION, nullptr);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.deviceContexts.count(Key(deviceContext)) == 0) {
        return FailWith<const char*>(ERROR_INVALID_HANDLE, nullptr);
    }
    if (state.extensions == nullptr) {
        state.extensionLists.emplace_back(kDefaultWglExtensions);
        state.extensions = &state.extensionLists.back();
    }
    return state.extensions->c_str();
}

// Makes an EGL context with these attributes for a device context whose pixel format is set, in the share
// group of shareContext when one is given, and records it under a new handle.
HGLRC CreateContextForTarget(HDC deviceContext, HGLRC shareContext, std::vector<int> eglAttributes) {
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    int pixelFormat = 0;
    const DWORD targetError = CheckCreationTargetLocked(state, deviceContext, pixelFormat);
    if (targetError != ERROR_SUCCESS) {
        return FailWith<HGLRC>(targetError, nullptr);
    }
    EglContext shareEgl = nullptr;
    uint64_t shareGroup = 0;
    if (shareContext != nullptr) {
        auto share = state.contexts.find(Key(shareContext));
        if (share == state.contexts.end()) {
            return FailWith<HGLRC>(ERROR_INVALID_OPERATION, nullptr);
        }
        shareEgl = share->second.egl;
        shareGroup = share->second.shareGroup;
    }
    EglContext created = nullptr;
    const EglResult result = EglCreateContext(eglAttributes, shareEgl, created);
    if (!result.ok()) {
        return FailWith<HGLRC>(ErrorForEglFailure(result), nullptr);
    }
    return AddContextLocked(state, created, std::move(eglAttributes), pixelFormat, shareGroup);
}

HGLRC WglCreateContextAttribsARB(HDC deviceContext, HGLRC shareContext, const int* attributes) {
    if (EnterCall(CallId::wglCreateContextAttribsARB)) {
        return FailWith<HGLRC>(ERROR_INVALID_OPERATION, nullptr);
    }
    std::vector<int> eglAttributes;
    const DWORD attributeError = TranslateContextAttributes(attributes, eglAttributes);
    if (attributeError != ERROR_SUCCESS) {
        return FailWith<HGLRC>(attributeError, nullptr);
    }
    return CreateContextForTarget(deviceContext, shareContext, std::move(eglAttributes));
}

// Entry points are handed out as PROC and cast back to their own type by the caller, as on Windows.
template <typename Function> PROC AsProc(Function* function) {
    using AnyFunction = void (*)();
    return reinterpret_cast<PROC>(reinterpret_cast<AnyFunction>(function));
}

bool IsHiddenEntryPoint(const char* name) {
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return !state.hiddenEntryPoint.empty() && state.hiddenEntryPoint == name;
}

} // namespace

TARNVELL_WIN32_API HGLRC wglCreateContext(HDC deviceContext) {
    if (EnterCall(CallId::wglCreateContext)) {
        return FailWith<HGLRC>(ERROR_INVALID_OPERATION, nullptr);
    }
    // No attributes: the driver's default kind of context, as WGL's legacy call gives.
    return CreateContextForTarget(deviceContext, nullptr, {});
}

TARNVELL_WIN32_API BOOL wglDeleteContext(HGLRC context) {
    if (EnterCall(CallId::wglDeleteContext)) {
        return FailWith<BOOL>(ERROR_INVALID_OPERATION, kFalse);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.contexts.find(Key(context));
    if (found == state.contexts.end()) {
        return FailWith<BOOL>(ERROR_INVALID_HANDLE, kFalse);
    }
    if (found->second.currentOn != kNoThread && found->second.currentOn != ThisThreadNumber()) {
        return FailWith<BOOL>(ERROR_BUSY, kFalse);
    }
    if (found->second.currentOn == ThisThreadNumber()) {
        ReleaseCurrentLocked(state);
    }
    EglDestroyContext(found->second.egl);
    state.contexts.erase(found);
    ForgetDrawablesLocked(state, context);
    return kTrue;
}

TARNVELL_WIN32_API BOOL wglMakeCurrent(HDC deviceContext, HGLRC context) {
    PlatformState& state = State();
    if (EnterCall(CallId::wglMakeCurrent)) {
        std::lock_guard<std::mutex> lock(state.mutex);
        return FailMakeCurrentLocked(state, ERROR_INVALID_OPERATION);
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    if (context == nullptr) {
        // Windows refuses to release when nothing is current and no device context is named; naming one
        // makes it a no-op that succeeds.
        if (CurrentOnThisThread().context == nullptr && deviceContext == nullptr) {
            return FailWith<BOOL>(ERROR_INVALID_HANDLE, kFalse);
        }
        ReleaseCurrentLocked(state);
        return kTrue;
    }
    if (ThisThreadHasEnded()) {
        return FailMakeCurrentLocked(state, ERROR_INVALID_OPERATION);
    }
    auto found = state.contexts.find(Key(context));
    if (found == state.contexts.end()) {
        return FailMakeCurrentLocked(state, ERROR_INVALID_HANDLE);
    }
    if (state.deviceContexts.count(Key(deviceContext)) == 0) {
        return FailMakeCurrentLocked(state, ERROR_INVALID_HANDLE);
    }
    ContextRecord& record = found->second;
    if (PixelFormatOfLocked(state, deviceContext) != record.pixelFormat) {
        return FailMakeCurrentLocked(state, ERROR_INVALID_PIXEL_FORMAT);
    }
    const ThreadNumber self = ThisThreadNumber();
    if (record.currentOn != kNoThread && record.currentOn != self) {
        return FailMakeCurrentLocked(state, ERROR_BUSY);
    }
    ThreadCurrent& current = CurrentOnThisThread();
    // Another device context means another drawable even for the same context.
    if (current.context != context || current.deviceContext != deviceContext) {
        const EglResult result = EglMakeCurrent(record.egl, DrawableOfLocked(state, deviceContext, context));
        if (!result.ok()) {
            std::fprintf(stderr, "Win32/WGL platform: failed to make context current: %s\n",
                         EglErrorName(result.eglError).c_str());
            return FailMakeCurrentLocked(state, ErrorForEglFailure(result));
        }
        auto previous = state.contexts.find(Key(current.context));
        if (previous != state.contexts.end()) {
            previous->second.currentOn = kNoThread;
        }
        record.currentOn = self;
        record.everCurrent = true;
        current.context = context;
    }
    current.deviceContext = deviceContext;
    return kTrue;
}

TARNVELL_WIN32_API HGLRC wglGetCurrentContext(void) {
    if (EnterCall(CallId::wglGetCurrentContext)) {
        return FailWith<HGLRC>(ERROR_INVALID_OPERATION, nullptr);
    }
    return CurrentOnThisThread().context;
}

TARNVELL_WIN32_API HDC wglGetCurrentDC(void) {
    if (EnterCall(CallId::wglGetCurrentDC)) {
        return FailWith<HDC>(ERROR_INVALID_OPERATION, nullptr);
    }
    return CurrentOnThisThread().deviceContext;
}

TARNVELL_WIN32_API PROC wglGetProcAddress(LPCSTR name) {
    if (EnterCall(CallId::wglGetProcAddress)) {
        return FailWith<PROC>(ERROR_PROC_NOT_FOUND, nullptr);
    }
    if (name == nullptr) {
        return FailWith<PROC>(ERROR_INVALID_PARAMETER, nullptr);
    }
    // Entry points belong to the driver of the current context; without one there is no driver to ask.
    if (CurrentOnThisThread().context == nullptr) {
        return FailWith<PROC>(ERROR_INVALID_HANDLE, nullptr);
    }
    if (IsHiddenEntryPoint(name)) {
        return FailWith<PROC>(ERROR_PROC_NOT_FOUND, nullptr);
    }
    if (std::strcmp(name, "wglGetExtensionsStringARB") == 0) {
        return AsProc(&WglGetExtensionsStringARB);
    }
    if (std::strcmp(name, "wglCreateContextAttribsARB") == 0) {
        return AsProc(&WglCreateContextAttribsARB);
    }
    // Only OpenGL names go to EGL: it would also answer for its own egl* names, which WGL does not know.
    if (std::strncmp(name, "gl", 2) != 0) {
        return FailWith<PROC>(ERROR_PROC_NOT_FOUND, nullptr);
    }
    void* address = EglGetProcAddress(name);
    if (address == nullptr) {
        return FailWith<PROC>(ERROR_PROC_NOT_FOUND, nullptr);
    }
    return reinterpret_cast<PROC>(address);
}

TARNVELL_WIN32_API BOOL wglShareLists(HGLRC shareContext, HGLRC newContext) {
    if (EnterCall(CallId::wglShareLists)) {
        return FailWith<BOOL>(ERROR_INVALID_OPERATION, kFalse);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto share = state.contexts.find(Key(shareContext));
    auto target = state.contexts.find(Key(newContext));
    if (share == state.contexts.end() || target == state.contexts.end()) {
        return FailWith<BOOL>(ERROR_INVALID_HANDLE, kFalse);
    }
    if (share == target) {
        return FailWith<BOOL>(ERROR_INVALID_PARAMETER, kFalse);
    }
    ContextRecord& record = target->second;
    const ThreadNumber self = ThisThreadNumber();
    if (record.currentOn != kNoThread && record.currentOn != self) {
        return FailWith<BOOL>(ERROR_BUSY, kFalse);
    }
    // A context already in a namespace with others has objects to lose, as far as WGL is concerned.
    if (SharesWithOthersLocked(state, target->first, record.shareGroup)) {
        return FailWith<BOOL>(ERROR_INVALID_OPERATION, kFalse);
    }
    const bool currentHere = record.currentOn == self;

    // Workaround: EGL fixes a context's share group when it is made, while WGL joins an existing empty
    // context to another's. The context is made again, sharing, under the same handle.
    EglContext remade = nullptr;
    const EglResult created = EglCreateContext(record.eglAttributes, share->second.egl, remade);
    if (!created.ok()) {
        return FailWith<BOOL>(ErrorForEglFailure(created), kFalse);
    }
    // Probed only once the new context exists: the probe uses up names, so a failure to make it must not
    // leave the old context looking used to a later attempt.
    if (HasObjectsLocked(state, record, currentHere)) {
        EglDestroyContext(remade);
        return FailWith<BOOL>(ERROR_INVALID_OPERATION, kFalse);
    }
    if (currentHere) {
        const EglResult madeCurrent =
            EglMakeCurrent(remade, DrawableOfLocked(state, CurrentOnThisThread().deviceContext, newContext));
        if (!madeCurrent.ok()) {
            EglDestroyContext(remade);
            return FailWith<BOOL>(ErrorForEglFailure(madeCurrent), kFalse);
        }
    }
    EglDestroyContext(record.egl);
    record.egl = remade;
    record.shareGroup = share->second.shareGroup;
    return kTrue;
}

namespace tarnvell_platform {

// Used by the test controls: the list wglGetExtensionsStringARB reports from now on; null restores the
// default. Earlier lists stay allocated, so that pointers already handed out stay valid.
void SetWglExtensions(const char* list) {
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.extensionLists.emplace_back(list != nullptr ? list : kDefaultWglExtensions);
    state.extensions = &state.extensionLists.back();
}

// Used by the test controls: the entry point that wglGetProcAddress does not find from now on.
void HideEntryPoint(const char* procName) {
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.hiddenEntryPoint = procName != nullptr ? procName : "";
}

} // namespace tarnvell_platform
