#include "effect/thread_storage_win32.h"

#include <cstdint>
#include <cstring>

#include "platform/win32.h"

namespace {

// What the compiler emits for each thread_local variable: its size, alignment and first value (null
// for all zero bytes), and a word the runtime keeps its own record in, here the variable's 1-based
// number among the module's variables (0 until its first use in this load).
struct EmulatedVariable {
    uintptr_t size;
    uintptr_t align;
    uintptr_t number;
    const void* firstValue;
};

// One thread's copies, indexed by variable number less one, in the list of every thread's. The copies'
// addresses follow the record in the same block.
struct ThreadCopies {
    ThreadCopies* previous;
    ThreadCopies* next;
    uintptr_t capacity;
};

void** CopiesOf(ThreadCopies* thread) {
    return reinterpret_cast<void**>(thread + 1);
}

// Guards the variable numbering and the list; statically set up, so it holds nothing to give back.
SRWLOCK gLock = SRWLOCK_INIT;
DWORD gTlsIndex = TLS_OUT_OF_INDEXES;
uintptr_t gVariableCount = 0;
ThreadCopies* gThreads = nullptr;

void* AllocateZeroed(size_t bytes) {
    void* memory = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
    if (memory == nullptr) {
        // No address can be handed back for the variable: fail as the heap does when asked to raise
        // its failures, a structured exception the host can handle.
        RaiseException(static_cast<DWORD>(STATUS_NO_MEMORY), EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    return memory;
}

void Free(void* memory) {
    HeapFree(GetProcessHeap(), 0, memory);
}

// A copy lies in a block of its own, aligned as the variable asks, with the block's start just before it.
void* NewCopy(const EmulatedVariable& variable) {
    const uintptr_t align = variable.align > alignof(void*) ? variable.align : alignof(void*);
    char* const block = static_cast<char*>(AllocateZeroed(variable.size + align + sizeof(void*)));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + align - 1) & ~(align - 1);
    void* const copy = reinterpret_cast<void*>(start);
    static_cast<void**>(copy)[-1] = block;
    if (variable.firstValue != nullptr) {
        std::memcpy(copy, variable.firstValue, variable.size);
    }
    return copy;
}

void ReleaseCopies(ThreadCopies* thread) {
    for (uintptr_t index = 0; index < thread->capacity; ++index) {
        if (CopiesOf(thread)[index] != nullptr) {
            Free(static_cast<void**>(CopiesOf(thread)[index])[-1]);
        }
    }
    Free(thread);
}

uintptr_t NumberOf(EmulatedVariable& variable) {
    uintptr_t number = __atomic_load_n(&variable.number, __ATOMIC_ACQUIRE);
    if (number == 0) {
        AcquireSRWLockExclusive(&gLock);
        number = variable.number;
        if (number == 0) {
            number = ++gVariableCount;
            __atomic_store_n(&variable.number, number, __ATOMIC_RELEASE);
        }
        ReleaseSRWLockExclusive(&gLock);
    }
    return number;
}

// Gives the calling thread room for variable `number`, with some to spare for the variables numbered
// after it, in a new record that takes the old one's place (a thread's first use adds it to the list).
// Memory is taken before the lock, so that a failure leaves the lock free and the old record in place.
ThreadCopies* GrowCallingThread(ThreadCopies* old, uintptr_t number) {
    AcquireSRWLockShared(&gLock);
    const uintptr_t known = gVariableCount;
    ReleaseSRWLockShared(&gLock);
    const uintptr_t capacity = (number > known ? number : known) + 8;
    auto* const thread =
        static_cast<ThreadCopies*>(AllocateZeroed(sizeof(ThreadCopies) + capacity * sizeof(void*)));
    thread->capacity = capacity;
    AcquireSRWLockExclusive(&gLock);
    if (old != nullptr) {
        std::memcpy(static_cast<void*>(CopiesOf(thread)), static_cast<const void*>(CopiesOf(old)),
                    old->capacity * sizeof(void*));
        thread->previous = old->previous;
        thread->next = old->next;
    } else {
        thread->next = gThreads;
    }
    if (thread->previous != nullptr) {
        thread->previous->next = thread;
    } else {
        gThreads = thread;
    }
    if (thread->next != nullptr) {
        thread->next->previous = thread;
    }
    ReleaseSRWLockExclusive(&gLock);
    TlsSetValue(gTlsIndex, thread);
    if (old != nullptr) {
        Free(old);
    }
    return thread;
}

} // namespace

// The runtime's entry points for emulated thread-local storage, which the compiler calls. Declared here
// for the compiler's checks: no header of the runtime declares them.
extern "C" void* __emutls_get_address(EmulatedVariable* variable);
extern "C" void __emutls_register_common(EmulatedVariable* variable, uintptr_t size, uintptr_t align,
                                         const void* firstValue);

extern "C" void* __emutls_get_address(EmulatedVariable* variable) {
    const uintptr_t number = NumberOf(*variable);
    if (gTlsIndex == TLS_OUT_OF_INDEXES) {
        // Only before the entry routine opens the storage or after it closed it, where nothing of the
        // module runs: a copy that no thread keeps, rather than none.
        return NewCopy(*variable);
    }
    // Reading a TLS index clears the thread's last error, which the caller may be about to read.
    const DWORD lastError = GetLastError();
    auto* thread = static_cast<ThreadCopies*>(TlsGetValue(gTlsIndex));
    if (thread == nullptr || number > thread->capacity) {
        thread = GrowCallingThread(thread, number);
    }
    void*& copy = CopiesOf(thread)[number - 1];
    if (copy == nullptr) {
        copy = NewCopy(*variable);
    }
    SetLastError(lastError);
    return copy;
}

// A variable defined in several objects as a common symbol: the largest size and alignment win, and
// the first value only goes with the size it was given for.
extern "C" void __emutls_register_common(EmulatedVariable* variable, uintptr_t size, uintptr_t align,
                                         const void* firstValue) {
    if (variable->size < size) {
        variable->size = size;
        variable->firstValue = nullptr;
    }
    if (variable->align < align) {
        variable->align = align;
    }
    if (firstValue != nullptr && size == variable->size) {
        variable->firstValue = firstValue;
    }
}

namespace Tarnvell {

bool OpenThreadStorage() noexcept {
    gTlsIndex = TlsAlloc();
    return gTlsIndex != TLS_OUT_OF_INDEXES;
}

void ReleaseCallingThreadStorage() noexcept {
    if (gTlsIndex == TLS_OUT_OF_INDEXES) {
        return;
    }
    auto* thread = static_cast<ThreadCopies*>(TlsGetValue(gTlsIndex));
    if (thread == nullptr) {
        return;
    }
    TlsSetValue(gTlsIndex, nullptr);
    AcquireSRWLockExclusive(&gLock);
    if (thread->previous != nullptr) {
        thread->previous->next = thread->next;
    } else {
        gThreads = thread->next;
    }
    if (thread->next != nullptr) {
        thread->next->previous = thread->previous;
    }
    ReleaseSRWLockExclusive(&gLock);
    ReleaseCopies(thread);
}

void CloseThreadStorage() noexcept {
    if (gTlsIndex == TLS_OUT_OF_INDEXES) {
        return;
    }
    AcquireSRWLockExclusive(&gLock);
    ThreadCopies* thread = gThreads;
    gThreads = nullptr;
    ReleaseSRWLockExclusive(&gLock);
    while (thread != nullptr) {
        ThreadCopies* const next = thread->next;
        ReleaseCopies(thread);
        thread = next;
    }
    TlsFree(gTlsIndex);
    gTlsIndex = TLS_OUT_OF_INDEXES;
}

} // namespace Tarnvell
