// The platform's test controls as the tests see them on both builds. The Linux stand-in lets a test make
// any named call fail and counts the classes, windows, device contexts and contexts alive; Windows' own
// calls cannot be made to fail on demand and keep no such counts. So on Windows the controls are inert:
// a test that forces a failure through them starts with TARNVELL_REQUIRE_STANDIN() and is skipped there,
// and the live counts read as nothing alive, so a count check that only adds to a test passes vacuously.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32

enum PlatformFailMode : int { PlatformFailNever = 0, PlatformFailOnce = 1, PlatformFailAlways = 2 };
struct PlatformLiveCounts {
    int classes;
    int windows;
    int deviceContexts;
    int contexts;
};
inline void PlatformTest_FailCall(const char*, PlatformFailMode) {}
inline void PlatformTest_Reset() {}
inline void PlatformTest_SetWglExtensions(const char*) {}
inline void PlatformTest_HideEntryPoint(const char*) {}
inline PlatformLiveCounts PlatformTest_LiveCounts() {
    return {0, 0, 0, 0};
}
inline long PlatformTest_CallCount(const char*) {
    return 0;
}
inline void PlatformTest_ResetCallCounts() {}
constexpr bool kPlatformControlsAvailable = false;

#else

#include "platform/win32_testing.h"
constexpr bool kPlatformControlsAvailable = true;

#endif

// How many each platform object alive adds to the live counts: one with the stand-in, none on Windows.
constexpr int kPlatformCounted = kPlatformControlsAvailable ? 1 : 0;

// Skips the rest of a test that can only force its failure, or read its counts, through the stand-in.
#define TARNVELL_REQUIRE_STANDIN()                                                                           \
    if (!kPlatformControlsAvailable)                                                                         \
    GTEST_SKIP() << "forces platform calls to fail or counts platform objects, which only the Linux "        \
                    "stand-in allows"
