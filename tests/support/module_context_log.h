// What the loaded plug-in module asks of the platform's context and window calls: which contexts it
// creates with wglCreateContext and deletes with wglDeleteContext, in order; the names of its calls that
// make a context current or release a context, device context, window or class, in order; and how many
// OpenGL entry points were looked up while no context was current. On Linux the test binary defines
// those calls in front of the stand-in library (and glXGetProcAddress, glbinding's look-up there, in front
// of the system's), which the module's calls then reach first (module_context_log_posix.cpp); on Windows
// the module's import table entries for them are pointed at recorders (module_context_log_win32.cpp), and
// glbinding's look-ups, linked into the module, go through its wglGetProcAddress. Only the module's own
// calls are recorded on Windows; on Linux the test's own calls are recorded too.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace test_support {

// Starts recording the calls of the module loaded from modulePath. Call it after each load of the module.
void StartModuleContextLog(const std::string& modulePath);
std::vector<HGLRC> CreatedContexts();
std::vector<HGLRC> DeletedContexts();
void ForgetDeletedContexts();
// wglMakeCurrent, wglDeleteContext, ReleaseDC, DestroyWindow and UnregisterClassA, by name.
std::vector<std::string> ReleaseCalls();
long LookupsWithoutContext();

// While on, the module's wglMakeCurrent of a context fails (ERROR_INVALID_HANDLE) without reaching the
// platform, as with a driver that refuses the context: a start that fails on both builds alike, before any
// OpenGL entry point is looked up. Releasing the current context still works.
void FailModuleMakeCurrent(bool fail);

// From now on also writes each call that ReleaseCalls records to standard error as it is made, as a line
// kModuleCallLine followed by the call's name, unbuffered: a parent process then sees the calls that a
// child makes while it ends, after the child could check anything itself.
void EchoReleaseCallsToStandardError();
constexpr const char* kModuleCallLine = "module call: ";

// One call of the module that ReleaseCalls records, or a GetDC, with the handles it was given (or, for
// GetDC, the device context it answered; 0 where the call has none) and how it came out.
struct ModuleCall {
    std::string name;
    uintptr_t window = 0;
    uintptr_t deviceContext = 0;
    uintptr_t context = 0;
    std::string className;
    bool succeeded = false;
};
// Every such call since the log started, in order.
std::vector<ModuleCall> ModuleCalls();

// What the platform's recorders call (module_context_log.cpp keeps the log).
void RecordModuleCall(const ModuleCall& call);
// Whether making `context` current must fail now; sets the error when it must.
bool RefuseMakeCurrent(HGLRC context);
void RecordCreatedContext(HGLRC context);
void RecordDeletedContext(HGLRC context);
void RecordReleaseCall(const char* name);
void RecordLookup();

} // namespace test_support
