// The keepers of this load's threads on Windows. A thread's end is heard from the thread-detach
// notification of this image's TLS callback, which Windows sends whichever fiber the thread runs as it
// ends. It comes under the loader lock, where only marking is safe, so it marks the thread's keeper and
// nothing more: the thread's windows are then the system's, which destroys them with the thread (and may
// give their handles, and their device contexts', to new windows afterwards), so none of those handles is
// passed to any function again. Their classes are unregistered by whichever thread comes next, once no
// window of theirs is left.
#include "opengl/process_ending.h"
#include "opengl/window_keeper.h"

#include <list>

namespace TarnvellGL {

namespace {

// One keeper per thread that has made or may make a hidden window in this load of the module.
struct ThreadKeeper {
    DWORD thread;
    // Set by the thread's detach notification; a new thread given the same id later gets a keeper of its
    // own.
    bool ended;
    std::shared_ptr<WindowKeeper> keeper;
};

// The keepers, and the classes of ended threads whose windows were not gone yet when last looked at.
// Constant-initialised plain pointers under a slim reader/writer lock: usable at any point of load and
// unload, and the lock needs nothing of the runtime, so it may be taken under the loader lock. It is held
// for bookkeeping only, never across a window call; marking a thread's end waits under it for the keeper's
// own lock, which another thread holds at most across one make-current on the ending thread's device
// context (whose driver that thread's start loaded already), so that no such use outlasts the thread.
SRWLOCK gLock = SRWLOCK_INIT;
std::list<ThreadKeeper>* gKeepers = nullptr;
std::vector<std::string>* gWaitingClasses = nullptr;
bool gUnloaded = false;

class ExclusiveLock {
  public:
    ExclusiveLock() { AcquireSRWLockExclusive(&gLock); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&gLock); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
};

// Marks a window whose thread outlived the module, so that the module's next load can release it.
constexpr const char* kLeftWindowProperty = "Tarnvell.LeftToLaterLoad";

void LeaveWindowToLaterLoad(HWND window) {
    SetPropA(window, kLeftWindowProperty, reinterpret_cast<HANDLE>(1));
}

BOOL CALLBACK CollectLeftWindow(HWND window, LPARAM windows) {
    if (GetPropA(window, kLeftWindowProperty) != nullptr) {
        reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    }
    return TRUE;
}

// Destroys the calling thread's windows that an earlier load of the module left to this one, and
// unregisters their classes, which nothing else would ever do.
void ReleaseWindowsLeftByEarlierLoad() noexcept {
    try {
        std::vector<HWND> windows;
        EnumThreadWindows(GetCurrentThreadId(), &CollectLeftWindow, reinterpret_cast<LPARAM>(&windows));
        for (HWND window : windows) {
            char className[257] = {};
            const int length = GetClassNameA(window, className, sizeof className);
            RemovePropA(window, kLeftWindowProperty);
            if (length > 0) {
                WindowKeeper::ReleaseWindowOfEarlierLoad(window, className);
            } else {
                DestroyWindow(window);
            }
        }
    } catch (...) {
        // Out of memory: the windows wait for a later start or for the thread's end.
    }
}

// Unregisters each class whose windows are gone by now and answers the others. A window that its ending
// thread is destroying right now is out of the search by class but may still hold its class.
std::vector<std::string> UnregisterWindowlessClasses(const std::vector<std::string>& classes) {
    std::vector<std::string> waiting;
    for (const std::string& className : classes) {
        if (!WindowKeeper::ClassHasNoWindow(className) || UnregisterClassA(className.c_str(), nullptr) == 0) {
            waiting.push_back(className);
        }
    }
    return waiting;
}

// Keeps classes for a later look, unless the module is unloading (its next load then reclaims them).
void KeepWaiting(const std::vector<std::string>& classes) {
    if (classes.empty()) {
        return;
    }
    ExclusiveLock lock;
    if (gUnloaded) {
        return;
    }
    if (gWaitingClasses == nullptr) {
        gWaitingClasses = new std::vector<std::string>();
    }
    gWaitingClasses->insert(gWaitingClasses->end(), classes.begin(), classes.end());
}

} // namespace

// The hidden windows are top-level, so a search of the top-level windows by class finds any left. The
// search covers every process of the desktop, and other processes may have classes of the same name.
bool WindowKeeper::ClassHasNoWindow(const std::string& className) noexcept {
    HWND found = nullptr;
    while ((found = FindWindowExA(nullptr, found, className.c_str(), nullptr)) != nullptr) {
        DWORD process = 0;
        GetWindowThreadProcessId(found, &process);
        if (process == GetCurrentProcessId()) {
            return false;
        }
    }
    return true;
}

uintptr_t CallingThreadToken() {
    return GetCurrentThreadId();
}

namespace {

// Takes the ended threads' keepers out of the list and unregisters their classes and the waiting ones
// whose windows are gone by now. With `thread` set, also answers that thread's keeper, made if it has none
// (`made` tells).
std::shared_ptr<WindowKeeper> SweepEndedThreads(DWORD thread, bool& made) {
    std::shared_ptr<WindowKeeper> own;
    std::vector<std::shared_ptr<WindowKeeper>> ended;
    std::vector<std::string> classes;
    made = false;
    {
        ExclusiveLock lock;
        if (gKeepers == nullptr) {
            gKeepers = new std::list<ThreadKeeper>();
        }
        for (auto entry = gKeepers->begin(); entry != gKeepers->end();) {
            if (entry->ended) {
                ended.push_back(std::move(entry->keeper));
                entry = gKeepers->erase(entry);
                continue;
            }
            if (thread != 0 && entry->thread == thread) {
                own = entry->keeper;
            }
            ++entry;
        }
        if (gWaitingClasses != nullptr) {
            classes.swap(*gWaitingClasses);
        }
        if (thread != 0 && own == nullptr) {
            own = std::make_shared<WindowKeeper>(thread);
            gKeepers->push_back(ThreadKeeper{thread, false, own});
            made = true;
        }
    }
    for (const std::shared_ptr<WindowKeeper>& keeper : ended) {
        const std::vector<std::string> endedClasses = keeper->TakeClassesOfEndedOwner();
        classes.insert(classes.end(), endedClasses.begin(), endedClasses.end());
    }
    KeepWaiting(UnregisterWindowlessClasses(classes));
    return own;
}

} // namespace

std::shared_ptr<WindowKeeper> WindowKeeper::ForCallingThread() {
    bool made = false;
    std::shared_ptr<WindowKeeper> own = SweepEndedThreads(GetCurrentThreadId(), made);
    if (made) {
        // The thread's first start in this load: what an earlier load left on it can go now.
        ReleaseWindowsLeftByEarlierLoad();
    }
    return own;
}

void WindowKeeper::ReleaseClassesOfEndedThreads() noexcept {
    try {
        bool made = false;
        SweepEndedThreads(0, made);
    } catch (...) {
        // Out of memory: the classes wait for the next start or the unload.
    }
}

namespace {

// Marks the ending thread's keeper as ended, and nothing more.
void CallingThreadEnded() noexcept {
    const DWORD thread = GetCurrentThreadId();
    ExclusiveLock lock;
    if (gKeepers == nullptr) {
        return;
    }
    for (ThreadKeeper& entry : *gKeepers) {
        if (!entry.ended && entry.thread == thread) {
            // The keeper first, so that whoever finds the entry ended finds the keeper ended too.
            entry.keeper->OwnerThreadEnded();
            entry.ended = true;
        }
    }
}

void NTAPI ThreadEndCallback(PVOID /*module*/, DWORD reason, PVOID /*reserved*/) {
    if (reason == DLL_THREAD_DETACH) {
        CallingThreadEnded();
    }
}

} // namespace

// A TLS callback of the image that links this file (the plug-in module, or a test program): Windows calls it
// as every thread ends, whichever fiber runs, and also for an executable, whose entry routine hears of no
// thread's end. The linker gathers such pointers between the C runtime's first and last ones.
extern "C" {
__attribute__((section(".CRT$XLT"), used)) const PIMAGE_TLS_CALLBACK kTarnvellThreadEndCallback =
    &ThreadEndCallback;
}

void WindowKeeper::ModuleUnloading() noexcept {
    std::list<ThreadKeeper>* keepers = nullptr;
    std::vector<std::string>* waiting = nullptr;
    {
        ExclusiveLock lock;
        keepers = gKeepers;
        waiting = gWaitingClasses;
        gKeepers = nullptr;
        gWaitingClasses = nullptr;
        gUnloaded = true;
    }
    // At process end the system takes the windows and the memory along.
    if (ProcessIsEnding()) {
        return;
    }
    try {
        std::vector<std::string> classes;
        if (waiting != nullptr) {
            classes.swap(*waiting);
        }
        if (keepers != nullptr) {
            for (ThreadKeeper& entry : *keepers) {
                if (entry.ended) {
                    const std::vector<std::string> endedClasses = entry.keeper->TakeClassesOfEndedOwner();
                    classes.insert(classes.end(), endedClasses.begin(), endedClasses.end());
                } else if (entry.thread == GetCurrentThreadId()) {
                    entry.keeper->OwnerThreadEnding();
                } else {
                    // Only a window's own thread may destroy it, and that thread lives on.
                    entry.keeper->LeaveToLaterLoad(&LeaveWindowToLaterLoad);
                }
            }
        }
        // A class whose window is still on its way out with its thread stays registered; the next load
        // unregisters it when its own numbering comes to that name.
        UnregisterWindowlessClasses(classes);
    } catch (...) {
        // Out of memory: the classes left stay registered until the next load comes to their names.
    }
    delete keepers;
    delete waiting;
}

bool WindowKeeper::WindowStillHolds(HWND window, const std::string& className) {
    char name[257] = {};
    return IsWindow(window) && GetClassNameA(window, name, sizeof name) > 0 && className == name;
}

void WindowKeeper::ReleaseClassOfGoneWindow(const std::string& className) noexcept {
    try {
        KeepWaiting(UnregisterWindowlessClasses({className}));
    } catch (...) {
        // Out of memory: the class stays registered until the next load comes to its name.
    }
}

} // namespace TarnvellGL
