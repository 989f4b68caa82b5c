// Raises an OpenGL error in the render thread's context right after the effect's next call of one
// OpenGL function, as if that call had raised it. It works through glbinding's after-call callbacks: the
// Linux module calls OpenGL through the same glbinding library as the test. The Windows module carries a
// copy of glbinding linked into it, whose calls the test's copy never sees, so there nothing is raised
// and a test that forces its errors this way is skipped (kGLErrorInjectionAvailable).
#pragma once

#include <atomic>

#include <glbinding/AbstractFunction.h>
#include <glbinding/Binding.h>
#include <glbinding/CallbackMask.h>
#include <glbinding/FunctionCall.h>
#include <glbinding/callbacks.h>

#include "gl_error_provocation.h"

namespace test_support {

#ifdef _WIN32
constexpr bool kGLErrorInjectionAvailable = false;
#else
constexpr bool kGLErrorInjectionAvailable = true;
#endif

namespace gl_error_injection_detail {

struct ArmedError {
    std::atomic<glbinding::AbstractFunction*> after{nullptr};
    std::atomic<ProvokedGLError> error{ProvokedGLError::kInvalidEnum};
    std::atomic<int> callsToPass{0}; // calls of `after` that go by before the one the error follows
    std::atomic<int> raised{0};
};

inline ArmedError& Armed() {
    static ArmedError armed;
    return armed;
}

inline void InstallOnce() {
    static const bool installed = [] {
        glbinding::setAfterCallback([](const glbinding::FunctionCall& call) {
            ArmedError& armed = Armed();
            glbinding::AbstractFunction* expected = const_cast<glbinding::AbstractFunction*>(call.function);
            if (armed.after.load() != expected) {
                return;
            }
            if (armed.callsToPass.load() > 0) {
                --armed.callsToPass;
                return;
            }
            // Disarmed before the provocation, whose own calls must not raise it again.
            if (armed.after.compare_exchange_strong(expected, nullptr)) {
                ProvokeGLError(armed.error.load());
                ++armed.raised;
            }
        });
        // glbinding keeps the callback mask with the binding state of a context, so it is set on the
        // effect's own state each time the effect selects it, at every render.
        glbinding::Binding::addContextSwitchCallback([](glbinding::ContextHandle) {
            if (glbinding::AbstractFunction* function = Armed().after.load()) {
                function->addCallbackMask(glbinding::CallbackMask::After);
            }
        });
        return true;
    }();
    (void)installed;
}

} // namespace gl_error_injection_detail

// Raises `error` once, right after the effect's next call of `function` (glbinding::Binding::ReadPixels,
// for example), in the context the effect has current; with `callsToPass`, after that many more calls of
// it (1: after the second call from now).
inline void RaiseGLErrorAfterNextCall(glbinding::AbstractFunction& function, ProvokedGLError error,
                                      int callsToPass = 0) {
    gl_error_injection_detail::InstallOnce();
    gl_error_injection_detail::Armed().error = error;
    gl_error_injection_detail::Armed().callsToPass = callsToPass;
    gl_error_injection_detail::Armed().after = &function;
}

// Takes back an error that has not been raised yet.
inline void DisarmGLError() {
    gl_error_injection_detail::Armed().after = nullptr;
}

// How many armed errors were raised so far.
inline int RaisedGLErrorCount() {
    return gl_error_injection_detail::Armed().raised.load();
}

} // namespace test_support
