#include "opengl/window_keeper.h"

#include <algorithm>

namespace AESDK_OpenGL {

namespace {

// Lets the thread's keeper know when the thread ends; holders may keep the keeper alive beyond that.
struct ThreadWindowKeeper {
    std::shared_ptr<WindowKeeper> keeper = std::make_shared<WindowKeeper>();
    ~ThreadWindowKeeper() { keeper->OwnerThreadEnding(); }
};

void ReleaseWindowAndClass(HWND window, const std::string& className) {
    DestroyWindow(window);
    UnregisterClassA(className.c_str(), nullptr);
}

#ifdef _WIN32

// MinGW-w64 frees a thread_local object's storage before it runs the object's destructor at thread
// exit, so the destructor would read freed memory. Fiber-local storage calls back with a pointer that
// stays ours until the callback deletes it, when the thread ends.
void WINAPI EndThreadKeeper(void* threadKeeper) {
    delete static_cast<ThreadWindowKeeper*>(threadKeeper);
}

// Freed when the module is unloaded (the plug-in is a DLL the host may let go): the callback lives in
// this module, and a slot left behind would call into unmapped code at the next thread's end.
struct ThreadKeeperSlotOwner {
    DWORD slot = FlsAlloc(EndThreadKeeper);
    ~ThreadKeeperSlotOwner() {
        if (slot != FLS_OUT_OF_INDEXES) {
            FlsFree(slot);
        }
    }
};

DWORD ThreadKeeperSlot() {
    static ThreadKeeperSlotOwner owner;
    return owner.slot;
}

} // namespace

std::shared_ptr<WindowKeeper> WindowKeeper::ForCallingThread() {
    // A plain pointer, without destructor: the thread's end comes through the slot's callback.
    thread_local ThreadWindowKeeper* threadKeeper = nullptr;
    if (threadKeeper == nullptr) {
        threadKeeper = new ThreadWindowKeeper();
        // Without a slot the thread's end goes unnoticed; the platform still destroys its windows.
        FlsSetValue(ThreadKeeperSlot(), threadKeeper);
    }
    return threadKeeper->keeper;
}

#else

} // namespace

std::shared_ptr<WindowKeeper> WindowKeeper::ForCallingThread() {
    thread_local ThreadWindowKeeper threadKeeper;
    return threadKeeper.keeper;
}

#endif

void WindowKeeper::Track(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    liveWindows_.push_back(window);
}

void WindowKeeper::Forget(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    liveWindows_.erase(std::remove(liveWindows_.begin(), liveWindows_.end(), window), liveWindows_.end());
}

void WindowKeeper::HandOver(HWND window, const std::string& className) noexcept {
    try {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ownerEnded_) {
            handedOver_.emplace_back(window, className);
            return;
        }
        lock.unlock();
        UnregisterClassA(className.c_str(), nullptr);
    } catch (...) {
        // Out of memory while queueing: the class cannot be released before its window; the platform
        // still destroys the window when its thread ends.
    }
}

void WindowKeeper::ReleaseHandedOver() noexcept {
    std::vector<std::pair<HWND, std::string>> toRelease;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        toRelease.swap(handedOver_);
        for (const auto& entry : toRelease) {
            liveWindows_.erase(std::remove(liveWindows_.begin(), liveWindows_.end(), entry.first),
                               liveWindows_.end());
        }
    }
    for (const auto& entry : toRelease) {
        ReleaseWindowAndClass(entry.first, entry.second);
    }
}

void WindowKeeper::OwnerThreadEnding() noexcept {
    // Held throughout, so that a window handed over meanwhile is either released here or finds the owner
    // ended and its window already gone.
    std::lock_guard<std::mutex> lock(mutex_);
    for (HWND window : liveWindows_) {
        DestroyWindow(window);
    }
    liveWindows_.clear();
    for (const auto& entry : handedOver_) {
        ReleaseWindowAndClass(entry.first, entry.second);
    }
    handedOver_.clear();
    ownerEnded_ = true;
}

} // namespace AESDK_OpenGL
