// The module's mutexes on Windows: every pthread mutex in the module (std::mutex, std::recursive_mutex,
// the C++ runtime's, glbinding's and winpthreads' own) comes here, as the module's link sends every call
// of the pthread_mutex_* functions here (--wrap). winpthreads makes a mutex set up statically on first use
// and an event for it the first time two threads meet on it, and gives both back only when the mutex is
// destroyed, which a statically set-up std::mutex never is: every load whose threads met on one left an
// event behind. These mutexes are SRW locks, which hold no handle, and every one made in a load is
// listed, so that the unload frees those that were never destroyed.
#include "effect/mutexes_win32.h"

#include <cerrno>
#include <cstdint>
#include <pthread.h>

#include "platform/win32.h"

namespace {

struct Mutex {
    SRWLOCK lock;
    int type;
    // The thread holding it and how many times over (a recursive mutex); read without the lock only to
    // ask whether the calling thread holds it, which only that thread can have written.
    DWORD owner;
    unsigned depth;
    Mutex* previous;
    Mutex* next;
};

SRWLOCK gListLock = SRWLOCK_INIT;
Mutex* gMutexes = nullptr;

// winpthreads' static initialisers are -1 (normal), -2 (error-checking) and -3 (recursive); a mutex of
// 0 counts as a normal one not yet made, as winpthreads takes it.
bool NotYetMade(pthread_mutex_t value) {
    return value >= -3 && value <= 0;
}

int TypeOfInitialiser(pthread_mutex_t value) {
    if (value == PTHREAD_RECURSIVE_MUTEX_INITIALIZER) {
        return PTHREAD_MUTEX_RECURSIVE;
    }
    if (value == PTHREAD_ERRORCHECK_MUTEX_INITIALIZER) {
        return PTHREAD_MUTEX_ERRORCHECK;
    }
    return PTHREAD_MUTEX_NORMAL;
}

pthread_mutex_t InitialiserOfType(int type) {
    if (type == PTHREAD_MUTEX_RECURSIVE) {
        return PTHREAD_RECURSIVE_MUTEX_INITIALIZER;
    }
    if (type == PTHREAD_MUTEX_ERRORCHECK) {
        return PTHREAD_ERRORCHECK_MUTEX_INITIALIZER;
    }
    return PTHREAD_MUTEX_INITIALIZER;
}

// The mutex behind `handle`, made on first use; null when memory ran out.
Mutex* MutexOf(pthread_mutex_t* handle) {
    const pthread_mutex_t value = __atomic_load_n(handle, __ATOMIC_ACQUIRE);
    if (!NotYetMade(value)) {
        return reinterpret_cast<Mutex*>(value);
    }
    auto* made = static_cast<Mutex*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Mutex)));
    if (made == nullptr) {
        return nullptr;
    }
    made->lock = SRWLOCK_INIT;
    made->type = TypeOfInitialiser(value);
    AcquireSRWLockExclusive(&gListLock);
    const pthread_mutex_t now = *handle;
    if (!NotYetMade(now)) {
        // Another thread made it first.
        ReleaseSRWLockExclusive(&gListLock);
        HeapFree(GetProcessHeap(), 0, made);
        return reinterpret_cast<Mutex*>(now);
    }
    made->next = gMutexes;
    if (gMutexes != nullptr) {
        gMutexes->previous = made;
    }
    gMutexes = made;
    __atomic_store_n(handle, reinterpret_cast<pthread_mutex_t>(made), __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&gListLock);
    return made;
}

bool HeldByCallingThread(const Mutex& mutex) {
    return __atomic_load_n(&mutex.owner, __ATOMIC_RELAXED) == GetCurrentThreadId();
}

void TakeOwnership(Mutex& mutex) {
    __atomic_store_n(&mutex.owner, GetCurrentThreadId(), __ATOMIC_RELAXED);
    mutex.depth = 1;
}

// For a mutex the calling thread holds already: 0 when it takes it again (recursive), an error when
// it may not, -1 when it is not the holder.
int RelockByHolder(Mutex& mutex) {
    if (mutex.type == PTHREAD_MUTEX_NORMAL || !HeldByCallingThread(mutex)) {
        return -1;
    }
    if (mutex.type == PTHREAD_MUTEX_RECURSIVE) {
        ++mutex.depth;
        return 0;
    }
    return EDEADLK;
}

long long MillisecondsUntil(const timespec* deadline) {
    // The system time counts 100 ns steps from 1601; the deadline counts from 1970.
    constexpr long long kStepsFrom1601To1970 = 116444736000000000LL;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const long long steps =
        ((static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime) - kStepsFrom1601To1970;
    return static_cast<long long>(deadline->tv_sec) * 1000 + deadline->tv_nsec / 1000000 - steps / 10000;
}

} // namespace

extern "C" {
int __wrap_pthread_mutex_init(pthread_mutex_t* handle, const pthread_mutexattr_t* attributes);
int __wrap_pthread_mutex_destroy(pthread_mutex_t* handle);
int __wrap_pthread_mutex_lock(pthread_mutex_t* handle);
int __wrap_pthread_mutex_trylock(pthread_mutex_t* handle);
int __wrap_pthread_mutex_timedlock(pthread_mutex_t* handle, const timespec* deadline);
int __wrap_pthread_mutex_unlock(pthread_mutex_t* handle);
}

// Made on first use, as a statically set-up mutex is.
extern "C" int __wrap_pthread_mutex_init(pthread_mutex_t* handle, const pthread_mutexattr_t* attributes) {
    int type = PTHREAD_MUTEX_NORMAL;
    if (attributes != nullptr && pthread_mutexattr_gettype(attributes, &type) != 0) {
        return EINVAL;
    }
    *handle = InitialiserOfType(type);
    return 0;
}

extern "C" int __wrap_pthread_mutex_destroy(pthread_mutex_t* handle) {
    const pthread_mutex_t value = *handle;
    if (NotYetMade(value)) {
        return 0;
    }
    auto* mutex = reinterpret_cast<Mutex*>(value);
    AcquireSRWLockExclusive(&gListLock);
    if (mutex->previous != nullptr) {
        mutex->previous->next = mutex->next;
    } else {
        gMutexes = mutex->next;
    }
    if (mutex->next != nullptr) {
        mutex->next->previous = mutex->previous;
    }
    ReleaseSRWLockExclusive(&gListLock);
    HeapFree(GetProcessHeap(), 0, mutex);
    // Used again without a new init, it is a normal mutex again, as with winpthreads.
    *handle = 0;
    return 0;
}

extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* handle) {
    Mutex* mutex = MutexOf(handle);
    if (mutex == nullptr) {
        return ENOMEM;
    }
    const int again = RelockByHolder(*mutex);
    if (again >= 0) {
        return again;
    }
    AcquireSRWLockExclusive(&mutex->lock);
    TakeOwnership(*mutex);
    return 0;
}

extern "C" int __wrap_pthread_mutex_trylock(pthread_mutex_t* handle) {
    Mutex* mutex = MutexOf(handle);
    if (mutex == nullptr) {
        return ENOMEM;
    }
    const int again = RelockByHolder(*mutex);
    if (again >= 0) {
        return again == EDEADLK ? EBUSY : again;
    }
    if (!TryAcquireSRWLockExclusive(&mutex->lock)) {
        return EBUSY;
    }
    TakeOwnership(*mutex);
    return 0;
}

// SRW locks have no timed wait: tries until the deadline (a realtime clock's, as POSIX has it), a
// millisecond apart. Nothing on the module's paths waits with a deadline.
extern "C" int __wrap_pthread_mutex_timedlock(pthread_mutex_t* handle, const timespec* deadline) {
    Mutex* mutex = MutexOf(handle);
    if (mutex == nullptr) {
        return ENOMEM;
    }
    const int again = RelockByHolder(*mutex);
    if (again >= 0) {
        return again;
    }
    while (!TryAcquireSRWLockExclusive(&mutex->lock)) {
        if (deadline == nullptr || MillisecondsUntil(deadline) <= 0) {
            return ETIMEDOUT;
        }
        Sleep(1);
    }
    TakeOwnership(*mutex);
    return 0;
}

extern "C" int __wrap_pthread_mutex_unlock(pthread_mutex_t* handle) {
    const pthread_mutex_t value = __atomic_load_n(handle, __ATOMIC_ACQUIRE);
    if (NotYetMade(value)) {
        return EPERM;
    }
    auto* mutex = reinterpret_cast<Mutex*>(value);
    if (mutex->depth == 0 || (mutex->type != PTHREAD_MUTEX_NORMAL && !HeldByCallingThread(*mutex))) {
        return EPERM;
    }
    if (mutex->depth > 1) {
        --mutex->depth;
        return 0;
    }
    mutex->depth = 0;
    __atomic_store_n(&mutex->owner, static_cast<DWORD>(0), __ATOMIC_RELAXED);
    ReleaseSRWLockExclusive(&mutex->lock);
    return 0;
}

namespace Tarnvell {

void FreeModuleMutexes() noexcept {
    AcquireSRWLockExclusive(&gListLock);
    Mutex* mutex = gMutexes;
    gMutexes = nullptr;
    ReleaseSRWLockExclusive(&gListLock);
    while (mutex != nullptr) {
        Mutex* const next = mutex->next;
        HeapFree(GetProcessHeap(), 0, mutex);
        mutex = next;
    }
}

} // namespace Tarnvell
