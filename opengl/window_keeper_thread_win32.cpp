// The calling thread's window keeper on Windows. The keeper belongs to the thread, whichever of its fibers
// runs, and hears of the thread's end through a fiber-local slot: Windows runs the slot's callback as the
// thread ends, ahead of the thread-detach notifications that run under the loader lock, where the
// keeper's heap and window calls are not safe (a C++ thread_local destructor of a MinGW module runs
// there). The same callback also runs when a fiber is deleted and when the slot is freed at
// unload, so it tells those apart from the thread's end.
#include "opengl/process_ending.h"
#include "opengl/window_keeper.h"

#include <atomic>
#include <list>

namespace TarnvellGL {

namespace {

// One keeper per thread that has made or may make a hidden window in this load of the module.
struct ThreadKeeper {
    DWORD thread;
    std::shared_ptr<WindowKeeper> keeper;
};

// What a fiber's slot holds: its thread's keeper, the thread, and the fiber it was set on (null while
// the thread was no fiber).
struct FiberSlotValue {
    std::shared_ptr<WindowKeeper> keeper;
    DWORD thread;
    void* fiber;
};

// The calling thread's entry in the module's list; null until its first use in this load.
thread_local ThreadKeeper* tThreadKeeper = nullptr;

// MinGW's GetCurrentFiber reads the thread's information block at a small offset from the GS segment,
// which GCC takes for a read just past address 0 and warns of.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
void* CurrentFiberOrNull() {
    return IsThreadAFiber() ? GetCurrentFiber() : nullptr;
}
#pragma GCC diagnostic pop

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
            if (DestroyWindow(window) && length > 0) {
                UnregisterClassA(className, nullptr);
            }
        }
    } catch (...) {
        // Out of memory: the windows wait for a later start or for the thread's end.
    }
}

void WINAPI FiberSlotCleared(void* slotValue);

class ThreadKeepers {
  public:
    ThreadKeepers() : slot_(FlsAlloc(&FiberSlotCleared)) {}
    // At unload: the slot goes first, so that no callback is left pointing into the unloaded module.
    // The unloading thread's own windows are released; every other thread lives on (one that had ended
    // has told its keeper and left the list), so its windows are left to the module's next load.
    ~ThreadKeepers() {
        unloading_.store(true);
        // At process end the system takes the windows and the memory along.
        if (ProcessIsEnding()) {
            return;
        }
        if (slot_ != FLS_OUT_OF_INDEXES) {
            FlsFree(slot_);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (ThreadKeeper& entry : keepers_) {
            if (entry.thread == GetCurrentThreadId()) {
                entry.keeper->OwnerThreadEnding();
            } else {
                entry.keeper->LeaveToLaterLoad(&LeaveWindowToLaterLoad);
            }
        }
    }
    ThreadKeepers(const ThreadKeepers&) = delete;
    ThreadKeepers& operator=(const ThreadKeepers&) = delete;

    std::shared_ptr<WindowKeeper> ForCallingThread() {
        if (tThreadKeeper == nullptr) {
            // The thread's first start in this load: what an earlier load left on it can go now.
            ReleaseWindowsLeftByEarlierLoad();
            std::lock_guard<std::mutex> lock(mutex_);
            keepers_.push_back(ThreadKeeper{GetCurrentThreadId(), std::make_shared<WindowKeeper>()});
            tThreadKeeper = &keepers_.back();
        }
        WatchCurrentFiber(tThreadKeeper->keeper);
        return tThreadKeeper->keeper;
    }

    // The callback: only the value of the fiber that the thread runs as it ends means the thread's end.
    // A fiber deleted while its thread lives on is another fiber than the one running. The value says
    // whose keeper it is: the thread's thread_local variables may be freed already (winpthreads frees
    // them as soon as a thread it started returns from its start routine).
    void SlotCleared(FiberSlotValue* value) noexcept {
        if (ProcessIsEnding()) {
            return;
        }
        const bool threadEnding = !unloading_.load() && value->thread == GetCurrentThreadId() &&
                                  (value->fiber == CurrentFiberOrNull() || FlsGetValue(slot_) == value);
        if (threadEnding) {
            value->keeper->OwnerThreadEnding();
            std::lock_guard<std::mutex> lock(mutex_);
            keepers_.remove_if([value](const ThreadKeeper& entry) { return entry.keeper == value->keeper; });
        }
        delete value;
    }

  private:
    // The thread's end is told through the fiber running at that moment: every fiber that the thread
    // starts or renders on gets a value. Without a slot the keeper is never told; windows handed to it
    // wait for the thread's next start, and Windows destroys them when the thread ends.
    void WatchCurrentFiber(const std::shared_ptr<WindowKeeper>& keeper) {
        if (slot_ == FLS_OUT_OF_INDEXES) {
            return;
        }
        auto* value = static_cast<FiberSlotValue*>(FlsGetValue(slot_));
        void* const fiber = CurrentFiberOrNull();
        if (value != nullptr && value->keeper == keeper && value->thread == GetCurrentThreadId()) {
            // The thread may have become a fiber since, taking the value along.
            value->fiber = fiber;
            return;
        }
        auto* fresh = new FiberSlotValue{keeper, GetCurrentThreadId(), fiber};
        if (!FlsSetValue(slot_, fresh)) {
            delete fresh;
            return;
        }
        // A value set while this fiber ran on another thread.
        delete value;
    }

    DWORD slot_;
    std::atomic<bool> unloading_{false};
    std::mutex mutex_;
    std::list<ThreadKeeper> keepers_;
};

ThreadKeepers gThreadKeepers;

void WINAPI FiberSlotCleared(void* slotValue) {
    gThreadKeepers.SlotCleared(static_cast<FiberSlotValue*>(slotValue));
}

} // namespace

std::shared_ptr<WindowKeeper> WindowKeeper::ForCallingThread() {
    return gThreadKeepers.ForCallingThread();
}

} // namespace TarnvellGL
