// The test controls: failure injection, the reported WGL extension list, live object counts and call
// counts.
#include "call_gate.h"
#include "platform/win32_testing.h"
#include "platform_state.h"

#include <cstdio>

using namespace tarnvell_platform;

namespace tarnvell_platform {
// Defined beside the WGL calls; each takes the state's mutex itself, so these controls call them
// without holding it.
void SetWglExtensions(const char* list);
void HideEntryPoint(const char* procName);
} // namespace tarnvell_platform

TARNVELL_WIN32_API void PlatformTest_FailCall(const char* callName, PlatformFailMode mode) {
    CallId call{};
    if (!FindCall(callName, call)) {
        // A misspelt name would otherwise make a failure test pass without failing anything.
        std::fprintf(stderr, "PlatformTest_FailCall: there is no call named \"%s\"\n",
                     callName != nullptr ? callName : "(null)");
        return;
    }
    // A call that cannot fail still gets the mode recorded below, after the warning; only
    // PlatformFailNever passes silently.
    if (!CanFail(call) && mode != PlatformFailNever) {
        std::fprintf(stderr, "PlatformTest_FailCall: \"%s\" has no failure to show; it is only counted\n",
                     callName);
    }
    SetFailMode(call, mode);
}

// Leaves call counts alone, since ResetCallCounts clears those. Restoring the extension list
// appends the default as a new entry, so strings handed out earlier stay valid.
TARNVELL_WIN32_API void PlatformTest_Reset(void) {
    ClearFailModes();
    SetWglExtensions(nullptr);
    HideEntryPoint(nullptr);
}

TARNVELL_WIN32_API void PlatformTest_SetWglExtensions(const char* extensionList) {
    SetWglExtensions(extensionList);
}

TARNVELL_WIN32_API void PlatformTest_HideEntryPoint(const char* procName) {
    HideEntryPoint(procName);
}

// All four sizes are read under one hold of the mutex, so they describe the same moment even while
// other threads create or destroy objects.
TARNVELL_WIN32_API PlatformLiveCounts PlatformTest_LiveCounts(void) {
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    PlatformLiveCounts counts{};
    counts.classes = static_cast<int>(state.classes.size());
    counts.windows = static_cast<int>(state.windows.size());
    counts.deviceContexts = static_cast<int>(state.deviceContexts.size());
    counts.contexts = static_cast<int>(state.contexts.size());
    return counts;
}

// An unknown name reports 0 without the warning FailCall prints, so a misspelt name looks like a
// call never made.
TARNVELL_WIN32_API long PlatformTest_CallCount(const char* callName) {
    CallId call{};
    return FindCall(callName, call) ? CallCount(call) : 0;
}

TARNVELL_WIN32_API void PlatformTest_ResetCallCounts(void) {
    ResetCallCounts();
}
