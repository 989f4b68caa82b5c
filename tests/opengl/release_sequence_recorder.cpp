/*
 * Records, in call order, the OpenGL deletions and platform release calls made on the recorder's
 * thread while a ReleaseSequenceRecorder exists. GL deletions are caught by glbinding
 * after-callbacks that add the function's name. Platform calls go through functions defined in
 * this binary that add a text line and then forward through dlsym(RTLD_NEXT). Handles print under
 * names set with NameHandle, fall back to their address, or print as "null". One mutex guards the
 * call list and the name map.
 */
#include "tests/opengl/release_sequence_recorder.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <sstream>

#include <glbinding/AbstractFunction.h>
#include <glbinding/Binding.h>
#include <glbinding/CallbackMask.h>
#include <glbinding/FunctionCall.h>
#include <glbinding/callbacks.h>

namespace tarnvell_test {

namespace {

std::mutex gRecordMutex;
// thread_local, so calls made on other threads are never recorded.
thread_local bool tRecording = false;
std::vector<std::string> gCalls;
std::map<const void*, std::string> gHandleNames;

// The lock is taken only for the map lookup; a null handle returns before any locking.
std::string HandleName(const void* handle) {
    if (handle == nullptr) {
        return "null";
    }
    std::lock_guard<std::mutex> lock(gRecordMutex);
    const auto found = gHandleNames.find(handle);
    if (found != gHandleNames.end()) {
        return found->second;
    }
    std::ostringstream text;
    text << handle;
    return text.str();
}

void Record(const std::string& call) {
    if (tRecording) {
        std::lock_guard<std::mutex> lock(gRecordMutex);
        gCalls.push_back(call);
    }
}

// The platform library's own definition of a call that this binary stands in front of.
template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Only these five functions get the After mask, so any other OpenGL call made while the global
// callback is set is not recorded.
glbinding::AbstractFunction* const kRecordedGLDeletions[] = {
    &glbinding::Binding::DeleteTextures,     &glbinding::Binding::DeleteFramebuffers,
    &glbinding::Binding::DeleteProgram,      &glbinding::Binding::DeleteBuffers,
    &glbinding::Binding::DeleteVertexArrays,
};

} // namespace

// Earlier calls are cleared first, and the flag is set last, so nothing is recorded before the
// callback and masks are in place.
ReleaseSequenceRecorder::ReleaseSequenceRecorder() {
    {
        std::lock_guard<std::mutex> lock(gRecordMutex);
        gCalls.clear();
    }
    // Only the function name is recorded, which is why expected deletions are bare names without
    // arguments.
    glbinding::setAfterCallback([](const glbinding::FunctionCall& call) { Record(call.function->name()); });
    for (glbinding::AbstractFunction* function : kRecordedGLDeletions) {
        function->addCallbackMask(glbinding::CallbackMask::After);
    }
    tRecording = true;
}

ReleaseSequenceRecorder::~ReleaseSequenceRecorder() {
    // Recording stops first, before the masks and the callback are removed in reverse order of
    // set-up.
    tRecording = false;
    for (glbinding::AbstractFunction* function : kRecordedGLDeletions) {
        function->removeCallbackMask(glbinding::CallbackMask::After);
    }
    glbinding::setAfterCallback(nullptr);
}

std::vector<std::string> ReleaseSequenceRecorder::Calls() const {
    std::lock_guard<std::mutex> lock(gRecordMutex);
    return gCalls;
}

void NameHandle(const void* handle, const std::string& name) {
    std::lock_guard<std::mutex> lock(gRecordMutex);
    gHandleNames[handle] = name;
}

void ForgetHandleNames() {
    std::lock_guard<std::mutex> lock(gRecordMutex);
    gHandleNames.clear();
}

} // namespace tarnvell_test

using tarnvell_test::HandleName;
using tarnvell_test::Next;
using tarnvell_test::Record;

// Stand-ins for the platform calls of the release path: record, then forward to the platform library.
BOOL wglMakeCurrent(HDC deviceContext, HGLRC context) {
    // Recorded before forwarding, so a call that then fails still appears in the sequence.
    Record("wglMakeCurrent(" + HandleName(deviceContext) + ", " + HandleName(context) + ")");
    return Next<BOOL (*)(HDC, HGLRC)>("wglMakeCurrent")(deviceContext, context);
}

BOOL wglDeleteContext(HGLRC context) {
    Record("wglDeleteContext(" + HandleName(context) + ")");
    return Next<BOOL (*)(HGLRC)>("wglDeleteContext")(context);
}

int ReleaseDC(HWND window, HDC deviceContext) {
    Record("ReleaseDC(" + HandleName(window) + ", " + HandleName(deviceContext) + ")");
    return Next<int (*)(HWND, HDC)>("ReleaseDC")(window, deviceContext);
}

BOOL DestroyWindow(HWND window) {
    Record("DestroyWindow(" + HandleName(window) + ")");
    return Next<BOOL (*)(HWND)>("DestroyWindow")(window);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    // A null class name prints as <null> rather than being read.
    Record("UnregisterClassA(\"" + std::string(className != nullptr ? className : "<null>") + "\", " +
           HandleName(instance) + ")");
    return Next<BOOL (*)(LPCSTR, HINSTANCE)>("UnregisterClassA")(className, instance);
}
