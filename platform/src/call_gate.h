// Every exported call passes through a gate that counts it and, when a test asked for it, makes it fail
// the way the real call fails. Counters and fail modes are atomics so that the gate costs no lock.
#pragma once

#include "platform/win32.h"
#include "platform/win32_testing.h"

namespace tarnvell_platform {

enum class CallId : int {
    GetModuleHandleA,
    LoadCursorA,
    GetStockObject,
    DefWindowProcA,
    GetLastError,
    SetLastError,
    RegisterClassExA,
    UnregisterClassA,
    CreateWindowExA,
    DestroyWindow,
    GetDC,
    ReleaseDC,
    ChoosePixelFormat,
    SetPixelFormat,
    GetPixelFormat,
    wglCreateContext,
    wglDeleteContext,
    wglMakeCurrent,
    wglGetCurrentContext,
    wglGetCurrentDC,
    wglGetProcAddress,
    wglShareLists,
    wglGetExtensionsStringARB,
    wglCreateContextAttribsARB,
    IsWindow,
    GetClassInfoExA,
    FindWindowExA,
    Count
};

// The call's name as the platform spells it; null for an id out of range.
const char* CallName(CallId call);
// The id of a call by its exact name; false when no call has that name.
bool FindCall(const char* name, CallId& call);

// Counts one call of `call` and answers whether a test has asked this call to fail; the caller then
// fails as the real call does, with its own error code.
bool EnterCall(CallId call);
// False for DefWindowProcA, GetLastError, SetLastError and IsWindow: they have no failure to show, are only
// counted, and ignore EnterCall's answer.
bool CanFail(CallId call);

void SetFailMode(CallId call, PlatformFailMode mode);
void ClearFailModes();
long CallCount(CallId call);
void ResetCallCounts();

} // namespace tarnvell_platform
