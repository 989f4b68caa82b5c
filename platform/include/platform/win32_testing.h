// Test controls of the Win32/WGL library: make any named call fail, choose the WGL extension list that
// wglGetExtensionsStringARB reports, count what is alive and how often each call was made. Production
// code never includes this header.
#pragma once

#include "platform/win32.h"

enum PlatformFailMode : int {
    PlatformFailNever = 0,  // the call behaves normally again
    PlatformFailOnce = 1,   // the next call of that name fails, later ones succeed
    PlatformFailAlways = 2, // every call of that name fails until reset
};

struct PlatformLiveCounts {
    int classes;        // registered window classes
    int windows;        // windows not yet destroyed
    int deviceContexts; // device contexts taken with GetDC and not yet released
    int contexts;       // WGL contexts not yet deleted
};

// Makes the call of that exact name (for example "wglMakeCurrent", "wglCreateContextAttribsARB",
// "wglGetExtensionsStringARB") fail as the platform would: null or FALSE, with GetLastError set.
TARNVELL_WIN32_API void PlatformTest_FailCall(const char* callName, PlatformFailMode mode);
// Clears every failure set with PlatformTest_FailCall and restores the default extension list.
TARNVELL_WIN32_API void PlatformTest_Reset(void);
// Sets the list that wglGetExtensionsStringARB reports; null restores the default list.
TARNVELL_WIN32_API void PlatformTest_SetWglExtensions(const char* extensionList);
// Makes wglGetProcAddress find no entry point of that name (a driver that lists an extension without
// exporting its function) until the next reset; null hides nothing.
TARNVELL_WIN32_API void PlatformTest_HideEntryPoint(const char* procName);
TARNVELL_WIN32_API PlatformLiveCounts PlatformTest_LiveCounts(void);
// Number of calls of that name made in the process (successful or not) since the last reset of counts.
TARNVELL_WIN32_API long PlatformTest_CallCount(const char* callName);
TARNVELL_WIN32_API void PlatformTest_ResetCallCounts(void);
