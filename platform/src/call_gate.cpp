/*
 * Keeps one process-wide table holding, for each CallId, a count of calls and a fail mode, both
 * atomics, and maps each id to its platform spelling so that tests can name calls by string.
 * EnterCall is the per-call gate: it counts the call first, then reads the fail mode, and takes a
 * one-shot failure if one is set. SetFailMode, ClearFailModes, CallCount and ResetCallCounts are
 * the test side of the same table. An id's integer value is its index in every array here.
 */
#include "call_gate.h"

#include "platform_state.h"

#include <array>
#include <atomic>
#include <cstring>

namespace tarnvell_platform {
namespace {

constexpr int kCallCount = static_cast<int>(CallId::Count);

// Indexed by CallId's integer value, so the names must stay in exactly the enum's order and count.
constexpr std::array<const char*, kCallCount> kCallNames = {
    "GetModuleHandleA",
    "LoadCursorA",
    "GetStockObject",
    "DefWindowProcA",
    "GetLastError",
    "SetLastError",
    "RegisterClassExA",
    "UnregisterClassA",
    "CreateWindowExA",
    "DestroyWindow",
    "GetDC",
    "ReleaseDC",
    "ChoosePixelFormat",
    "SetPixelFormat",
    "GetPixelFormat",
    "wglCreateContext",
    "wglDeleteContext",
    "wglMakeCurrent",
    "wglGetCurrentContext",
    "wglGetCurrentDC",
    "wglGetProcAddress",
    "wglShareLists",
    "wglGetExtensionsStringARB",
    "wglCreateContextAttribsARB",
    "IsWindow",
    "GetClassInfoExA",
    "FindWindowExA",
};

// Both arrays start zeroed, so every call begins with a count of 0 and mode PlatformFailNever,
// which is 0.
struct GateCounters {
    std::array<std::atomic<long>, kCallCount> calls{};
    std::array<std::atomic<int>, kCallCount> failModes{};
};

// Never destroyed: the thread-exit clean-up of other threads may still pass through the gate while the
// process is ending.
GateCounters& Counters() {
    static GateCounters* counters = new GateCounters();
    return *counters;
}

int Index(CallId call) {
    return static_cast<int>(call);
}

} // namespace

const char* CallName(CallId call) {
    const int index = Index(call);
    return index >= 0 && index < kCallCount ? kCallNames[index] : nullptr;
}

// A linear search with exact, case-sensitive comparison; on a null or unknown name `call` is left
// untouched.
bool FindCall(const char* name, CallId& call) {
    if (name == nullptr) {
        return false;
    }
    for (int i = 0; i < kCallCount; ++i) {
        if (std::strcmp(kCallNames[i], name) == 0) {
            call = static_cast<CallId>(i);
            return true;
        }
    }
    return false;
}

bool CanFail(CallId call) {
    return call != CallId::DefWindowProcA && call != CallId::GetLastError && call != CallId::SetLastError &&
           call != CallId::IsWindow;
}

bool EnterCall(CallId call) {
    WatchThisThreadEnd();
    GateCounters& counters = Counters();
    const int index = Index(call);
    // The count is taken before the fail check, so failed calls are counted too.
    counters.calls[index].fetch_add(1, std::memory_order_relaxed);
    int mode = counters.failModes[index].load(std::memory_order_acquire);
    // A failed exchange reloads `mode`. For example, two threads both read Once: one swaps it to
    // Never and fails, the other reloads Never, leaves the loop and succeeds. A spurious failure
    // leaves Once and simply retries.
    while (mode == PlatformFailOnce) {
        // Only one of several racing calls may take the single failure.
        if (counters.failModes[index].compare_exchange_weak(mode, PlatformFailNever,
                                                            std::memory_order_acq_rel)) {
            return true;
        }
    }
    // Always is never consumed: every call fails until SetFailMode or ClearFailModes changes it.
    return mode == PlatformFailAlways;
}

void SetFailMode(CallId call, PlatformFailMode mode) {
    // The release store pairs with EnterCall's acquire load.
    Counters().failModes[Index(call)].store(mode, std::memory_order_release);
}

void ClearFailModes() {
    for (auto& mode : Counters().failModes) {
        mode.store(PlatformFailNever, std::memory_order_release);
    }
}

long CallCount(CallId call) {
    return Counters().calls[Index(call)].load(std::memory_order_relaxed);
}

void ResetCallCounts() {
    for (auto& count : Counters().calls) {
        count.store(0, std::memory_order_relaxed);
    }
}

} // namespace tarnvell_platform
