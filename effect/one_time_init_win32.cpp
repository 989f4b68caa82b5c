// One-time initialisation for the module on Windows: the guards of function-local statics and
// pthread_once, through which the C++ runtime initialises its locale, std::call_once and its own
// statics. The runtime's versions go through winpthreads, whose first once in a load gives the calling
// thread a winpthreads record (an event and a thread handle) and takes a TLS index: neither is given back
// when the module unloads before the thread ends, and the index never is; a guard also makes a
// condition variable with two semaphores that no one destroys. These wait on one statically set-up
// SRW lock and condition variable, which hold nothing to give back. The module's link sends every call of
// pthread_once here (--wrap=pthread_once).
#include <cstdint>
#include <cxxabi.h>

#include "platform/win32.h"

namespace {

SRWLOCK gLock = SRWLOCK_INIT;
CONDITION_VARIABLE gChanged = CONDITION_VARIABLE_INIT;

void WakeWaiters() {
    WakeAllConditionVariable(&gChanged);
}

// A function-local static's guard, as the C++ ABI lays it out: its first byte is set once the static
// is made (the compiler's inline check reads it); the module marks a start in progress in the second
// byte and keeps the starting thread in the upper half, to tell a start that recurses from one that is
// waited for.
struct GuardBytes {
    unsigned char done;
    unsigned char inProgress;
    unsigned char unused[2];
    DWORD starter;
};
static_assert(sizeof(GuardBytes) == 8, "a guard is 64 bits");

} // namespace

extern "C" int __cxa_guard_acquire(uint64_t* guard);
extern "C" void __cxa_guard_release(uint64_t* guard) noexcept;
extern "C" void __cxa_guard_abort(uint64_t* guard) noexcept;
extern "C" int __wrap_pthread_once(long* once, void (*initialise)());

// Answers 1 when the caller is to make the static (then releases or aborts), 0 when it is made.
extern "C" int __cxa_guard_acquire(uint64_t* guard) {
    auto* bytes = reinterpret_cast<GuardBytes*>(guard);
    if (__atomic_load_n(&bytes->done, __ATOMIC_ACQUIRE) != 0) {
        return 0;
    }
    AcquireSRWLockExclusive(&gLock);
    for (;;) {
        if (bytes->done != 0) {
            ReleaseSRWLockExclusive(&gLock);
            return 0;
        }
        if (bytes->inProgress == 0) {
            bytes->inProgress = 1;
            bytes->starter = GetCurrentThreadId();
            ReleaseSRWLockExclusive(&gLock);
            return 1;
        }
        if (bytes->starter == GetCurrentThreadId()) {
            // The static's own initialiser reached it again: waiting would never end.
            ReleaseSRWLockExclusive(&gLock);
            throw __gnu_cxx::recursive_init_error();
        }
        SleepConditionVariableSRW(&gChanged, &gLock, INFINITE, 0);
    }
}

extern "C" void __cxa_guard_release(uint64_t* guard) noexcept {
    auto* bytes = reinterpret_cast<GuardBytes*>(guard);
    AcquireSRWLockExclusive(&gLock);
    bytes->inProgress = 0;
    bytes->starter = 0;
    __atomic_store_n(&bytes->done, 1, __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&gLock);
    WakeWaiters();
}

// The initialiser threw: the next caller tries again.
extern "C" void __cxa_guard_abort(uint64_t* guard) noexcept {
    auto* bytes = reinterpret_cast<GuardBytes*>(guard);
    AcquireSRWLockExclusive(&gLock);
    bytes->inProgress = 0;
    bytes->starter = 0;
    ReleaseSRWLockExclusive(&gLock);
    WakeWaiters();
}

namespace {

// pthread_once's flag: 0 until the routine has run, 1 after; the module marks a run in progress with 2.
constexpr long kOnceNotRun = 0;
constexpr long kOnceDone = 1;
constexpr long kOnceRunning = 2;

} // namespace

// std::call_once's routine may throw; the flag then goes back to not run, and the exception on to the
// caller, as the standard asks.
extern "C" int __wrap_pthread_once(long* once, void (*initialise)()) {
    if (__atomic_load_n(once, __ATOMIC_ACQUIRE) == kOnceDone) {
        return 0;
    }
    AcquireSRWLockExclusive(&gLock);
    for (;;) {
        if (*once == kOnceDone) {
            ReleaseSRWLockExclusive(&gLock);
            return 0;
        }
        if (*once == kOnceNotRun) {
            *once = kOnceRunning;
            break;
        }
        SleepConditionVariableSRW(&gChanged, &gLock, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&gLock);
    try {
        initialise();
    } catch (...) {
        AcquireSRWLockExclusive(&gLock);
        *once = kOnceNotRun;
        ReleaseSRWLockExclusive(&gLock);
        WakeWaiters();
        throw;
    }
    AcquireSRWLockExclusive(&gLock);
    __atomic_store_n(once, kOnceDone, __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&gLock);
    WakeWaiters();
    return 0;
}
