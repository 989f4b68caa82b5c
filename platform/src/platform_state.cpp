#include "platform_state.h"

#include <atomic>

namespace tarnvell_platform {
namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;
enum class ThreadWatch { Unarmed, Armed, Ended };
thread_local ThreadWatch tWatch = ThreadWatch::Unarmed;
thread_local ThreadCurrent tCurrent;

// Windows ends a thread's windows with the thread, and a context left current on an ending thread must
// not stay locked to it, or no other thread could ever delete it.
struct ThreadEndCleanup {
    ~ThreadEndCleanup() {
        tWatch = ThreadWatch::Ended;
        PlatformState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        const ThreadNumber self = ThisThreadNumber();
        std::vector<uintptr_t> own;
        for (const auto& [key, window] : state.windows) {
            if (window.creator == self) {
                own.push_back(key);
            }
        }
        for (uintptr_t key : own) {
            DestroyWindowLocked(state, key);
        }
        if (tCurrent.context != nullptr) {
            ReleaseCurrentLocked(state);
        }
        EglReleaseThread();
    }
};

} // namespace

ThreadNumber ThisThreadNumber() {
    static std::atomic<ThreadNumber> nextNumber{1};
    thread_local const ThreadNumber number = nextNumber.fetch_add(1, std::memory_order_relaxed);
    return number;
}

HINSTANCE ExecutableModule() {
    // Where a 64-bit Windows executable is usually based; any fixed non-null value would do.
    return FromKey<HINSTANCE>(0x140000000u);
}

PlatformState& State() {
    static PlatformState* state = new PlatformState();
    return *state;
}

uintptr_t NewHandleValue(PlatformState& state, HandleKind kind) {
    // The kind sits above the serial so that a window handle passed where a device context is expected
    // is not found, and serials are never reused so that a stale handle is never found again.
    const uintptr_t serial = state.nextSerial++;
    return (static_cast<uintptr_t>(kind) << 40) | (serial << 4);
}

ThreadCurrent& CurrentOnThisThread() {
    return tCurrent;
}

bool ThisThreadHasEnded() {
    return tWatch == ThreadWatch::Ended;
}

void WatchThisThreadEnd() {
    // Thread-local destructors run in the reverse order of their construction; arming this on a thread's
    // first call of any kind lets other libraries' thread-exit clean-up (which may still call us) run
    // first. The plain flag keeps a late call from passing the destroyed object's definition again.
    if (tWatch != ThreadWatch::Unarmed) {
        return;
    }
    tWatch = ThreadWatch::Armed;
    thread_local ThreadEndCleanup cleanup;
    (void)cleanup;
}

void DestroyWindowLocked(PlatformState& state, uintptr_t windowKey) {
    auto window = state.windows.find(windowKey);
    if (window == state.windows.end()) {
        return;
    }
    if (window->second.deviceContext != nullptr) {
        state.deviceContexts.erase(Key(window->second.deviceContext));
        state.freeDeviceContexts.push_back(window->second.deviceContext);
    }
    auto windowClass = state.classes.find(window->second.classAtom);
    if (windowClass != state.classes.end()) {
        --windowClass->second.windowCount;
    }
    for (const auto& entry : window->second.drawables) {
        EglDestroyDrawable(entry.second);
    }
    state.windows.erase(window);
}

void ReleaseCurrentLocked(PlatformState& state) {
    ThreadCurrent& current = tCurrent;
    if (current.context == nullptr) {
        return;
    }
    EglMakeCurrent(nullptr);
    auto context = state.contexts.find(Key(current.context));
    if (context != state.contexts.end() && context->second.currentOn == ThisThreadNumber()) {
        context->second.currentOn = kNoThread;
    }
    current = ThreadCurrent{};
}

void SetThreadError(DWORD error) {
    tLastError = error;
}
DWORD ThreadError() {
    return tLastError;
}

} // namespace tarnvell_platform
