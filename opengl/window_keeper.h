// Releases hidden windows on the thread that created them, and never touches them once that thread ended.
//
// A window can be destroyed only by the thread that created it, its device context given back only by
// that thread, and its class unregistered only once the window is gone; when a thread ends, the platform
// destroys the windows it still has, and may hand their handles (and their device contexts' handles) to
// new windows. Render-thread holders are made on render threads but usually destroyed on another thread,
// so each thread that makes a hidden window has a keeper: a holder let go elsewhere hands its window, device
// context and class to the keeper of the thread that made them, which releases them on its own thread the
// next time that thread starts a holder. Once the keeper has heard that its thread ended, the handles are
// forgotten and only the classes are left, to be unregistered by any thread once no window of theirs is
// left. A module unloaded while the thread lives on leaves the windows to the module's next load, whose
// first start on that thread releases them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace TarnvellGL {

class WindowKeeper {
  public:
    // The calling thread's keeper, made on first use. Holders hold it for as long as they may need it.
    static std::shared_ptr<WindowKeeper> ForCallingThread();

    // As the module unloads (after every holder was let go), on the unloading thread: releases what the
    // keepers of this load still hold that may be released here, and leaves the windows of threads that
    // live on to the module's next load.
    static void ModuleUnloading() noexcept;
    // Unregisters the classes whose windows went with their ended threads, where none is left by now.
    static void ReleaseClassesOfEndedThreads() noexcept;
    // Registers a hidden window's class for this load, as RegisterClassExA does (0 and the last error on
    // failure). A class of the same name that an earlier load of the module left registered with no
    // window left is unregistered first, so that its name can be taken again.
    static ATOM RegisterClassOfThisLoad(const WNDCLASSEXA& windowClass) noexcept;
    // On the calling thread, which made it: destroys a window that an earlier load left to this one and
    // unregisters its class `className`, unless this load has taken that name back meanwhile.
    static void ReleaseWindowOfEarlierLoad(HWND window, const char* className) noexcept;
    // Whether no window of the class exists (a search by class name, which touches no window's handle).
    static bool ClassHasNoWindow(const std::string& className) noexcept;

    explicit WindowKeeper(uintptr_t ownerThread) : ownerThread_(ownerThread) {}
    WindowKeeper(const WindowKeeper&) = delete;
    WindowKeeper& operator=(const WindowKeeper&) = delete;

    // Records a window that the calling (owning) thread has just created, with its class.
    void Track(HWND window, const std::string& className);
    // Forgets a window that is gone (destroyed by someone else); its class stays the holder's to release.
    void Forget(HWND window);
    // Releases a holder's window, its device context (null if none was taken) and its class, from any
    // thread: on the owning thread right away; on another while the owner lives, through the owner's next
    // start; once the owner ended, only the class, as soon as no window of it is left. Never throws.
    void Release(HWND window, HDC deviceContext, const std::string& className) noexcept;
    // On the owning thread: releases what was handed over so far.
    void ReleaseHandedOver() noexcept;
    // On the owning thread as it ends (or as the module unloads on it): destroys every window it still
    // has and unregisters the classes of those handed over. Holders let go later release only their class.
    void OwnerThreadEnding() noexcept;
    // Marks the owning thread as ended without a call of any kind: from then on no handle of its windows
    // is passed to any function again.
    void OwnerThreadEnded() noexcept;
    // Once the owner ended: the classes whose windows went with it and no holder will release any more.
    std::vector<std::string> TakeClassesOfEndedOwner();

    // Marks a window for a later load of the module; it must not fail or call the keeper.
    using WindowMarker = void (*)(HWND window);
    // As the module unloads on a thread other than the owning one, which lives on: no window of the owner
    // can be destroyed here, so each one it has, handed over or not, is passed to `leaveWindow`, and so is
    // every window a holder releases afterwards. Its class stays registered with it.
    void LeaveToLaterLoad(WindowMarker leaveWindow) noexcept;

    // Runs `use` only while `window` is certain to be the holder's own: its owning thread has not ended
    // (and cannot end until `use` returns, since marking the end waits for the keeper's lock), the module's
    // unload has not left it to a later load, and the handle still names that window (not destroyed by
    // someone else and given to another window). A window's device context goes with the window, so a
    // device context must not be touched otherwise. `use` must not call the keeper. Answers whether it ran.
    template <typename Use> bool WhileWindowLives(HWND window, Use&& use) {
        std::lock_guard<std::mutex> lock(mutex_);
        const KeptWindow* kept = Find(window);
        if (ownerEnded_ || leaveWindow_ != nullptr || kept == nullptr ||
            !WindowStillHolds(window, kept->className)) {
            return false;
        }
        use();
        return true;
    }

    bool OwnedByCallingThread() const;

  private:
    struct KeptWindow {
        HWND window;
        std::string className;
        bool handedOver;
        HDC deviceContext; // once handed over
    };

    // Whether `window` still exists as the window of class `className` (per platform).
    static bool WindowStillHolds(HWND window, const std::string& className);
    // Unregisters a class whose window is gone or going with its ended thread: now, or once no window of
    // it is left (per platform).
    static void ReleaseClassOfGoneWindow(const std::string& className) noexcept;
    // On the owning thread: gives back the device context, destroys the window if it is still the one
    // made, and unregisters the class.
    static void ReleaseOnOwner(const KeptWindow& kept) noexcept;

    const KeptWindow* Find(HWND window) const;

    const uintptr_t ownerThread_;
    std::mutex mutex_;
    bool ownerEnded_ = false;
    // Set once the module's unload has left this keeper's windows to a later load.
    WindowMarker leaveWindow_ = nullptr;
    std::vector<KeptWindow> windows_;
    // Classes of handed-over windows that went with the ended owner.
    std::vector<std::string> classesOfEndedOwner_;
};

// The calling thread as the keepers tell threads apart (per platform).
uintptr_t CallingThreadToken();

} // namespace TarnvellGL
