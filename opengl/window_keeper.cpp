#include "opengl/window_keeper.h"

#include <algorithm>
#include <set>

namespace TarnvellGL {

namespace {

// The names this load has registered classes under. Once this load has a name, no earlier load's class
// of that name exists any more: it was taken back. Held with the lock below across each registration
// and each unregistration of an earlier load's class, so that neither can come between the other's check
// and call.
std::mutex gClassNamesMutex;
std::set<std::string> gClassNamesOfThisLoad;

} // namespace

ATOM WindowKeeper::RegisterClassOfThisLoad(const WNDCLASSEXA& windowClass) noexcept {
    try {
        std::lock_guard<std::mutex> lock(gClassNamesMutex);
        const std::string name = windowClass.lpszClassName;
        // Noted first, so that the name is never registered without being noted.
        gClassNamesOfThisLoad.insert(name);
        ATOM atom = RegisterClassExA(&windowClass);
        if (atom == 0 && GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
            if (ClassHasNoWindow(name) && UnregisterClassA(name.c_str(), nullptr) != 0) {
                atom = RegisterClassExA(&windowClass);
            } else {
                // Its window lives on (or is still on its way out): the name stays taken.
                SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            }
        }
        if (atom == 0) {
            const DWORD error = GetLastError();
            gClassNamesOfThisLoad.erase(name);
            SetLastError(error);
        }
        return atom;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

void WindowKeeper::ReleaseWindowOfEarlierLoad(HWND window, const char* className) noexcept {
    try {
        // Held across both calls: a window on its way out is already out of the search by class that a
        // registration makes, but still holds its class.
        std::lock_guard<std::mutex> lock(gClassNamesMutex);
        if (DestroyWindow(window) && gClassNamesOfThisLoad.count(className) == 0) {
            UnregisterClassA(className, nullptr);
        }
    } catch (...) {
        // Out of memory or a failed lock: the window goes with its thread; its class stays until a later
        // load comes to its name.
    }
}

const WindowKeeper::KeptWindow* WindowKeeper::Find(HWND window) const {
    for (const KeptWindow& kept : windows_) {
        if (kept.window == window) {
            return &kept;
        }
    }
    return nullptr;
}

bool WindowKeeper::OwnedByCallingThread() const {
    return ownerThread_ == CallingThreadToken();
}

void WindowKeeper::ReleaseOnOwner(const KeptWindow& kept) noexcept {
    // The host may have destroyed the window under us; then its device context went with it, and the
    // handles may name another window's by now.
    if (WindowStillHolds(kept.window, kept.className)) {
        if (kept.deviceContext != nullptr) {
            ReleaseDC(kept.window, kept.deviceContext);
        }
        DestroyWindow(kept.window);
    }
    UnregisterClassA(kept.className.c_str(), nullptr);
}

void WindowKeeper::Track(HWND window, const std::string& className) {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.push_back(KeptWindow{window, className, false, nullptr});
}

void WindowKeeper::Forget(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [window](const KeptWindow& kept) { return kept.window == window; }),
                   windows_.end());
}

void WindowKeeper::Release(HWND window, HDC deviceContext, const std::string& className) noexcept {
    try {
        std::unique_lock<std::mutex> lock(mutex_);
        auto kept = std::find_if(windows_.begin(), windows_.end(),
                                 [window](const KeptWindow& entry) { return entry.window == window; });
        if (kept == windows_.end()) {
            // Known to be gone (or never kept): only the class is left, and no window of it.
            lock.unlock();
            ReleaseClassOfGoneWindow(className);
            return;
        }
        if (leaveWindow_ != nullptr) {
            leaveWindow_(window);
            windows_.erase(kept);
            return;
        }
        if (ownerEnded_) {
            windows_.erase(kept);
            lock.unlock();
            ReleaseClassOfGoneWindow(className);
            return;
        }
        if (OwnedByCallingThread()) {
            // The owner's own end cannot come while it is here.
            const KeptWindow entry{window, className, true, deviceContext};
            windows_.erase(kept);
            lock.unlock();
            ReleaseOnOwner(entry);
            return;
        }
        kept->handedOver = true;
        kept->deviceContext = deviceContext;
    } catch (...) {
        // The lock failed: the platform still destroys the window when its thread ends.
    }
}

void WindowKeeper::ReleaseHandedOver() noexcept {
    std::vector<KeptWindow> toRelease;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ownerEnded_ || leaveWindow_ != nullptr) {
            return;
        }
        for (auto kept = windows_.begin(); kept != windows_.end();) {
            if (kept->handedOver) {
                toRelease.push_back(*kept);
                kept = windows_.erase(kept);
            } else {
                ++kept;
            }
        }
    } catch (...) {
        // Out of memory or a failed lock: what was handed over waits for the next start.
        return;
    }
    for (const KeptWindow& kept : toRelease) {
        ReleaseOnOwner(kept);
    }
}

void WindowKeeper::OwnerThreadEnding() noexcept {
    try {
        // Held throughout, so that a window released meanwhile on another thread is either released here
        // or finds the owner ended.
        std::lock_guard<std::mutex> lock(mutex_);
        if (ownerEnded_ || leaveWindow_ != nullptr) {
            return;
        }
        for (const KeptWindow& kept : windows_) {
            if (kept.handedOver) {
                ReleaseOnOwner(kept);
            } else if (WindowStillHolds(kept.window, kept.className)) {
                // Its holder lives on and releases the class once it is let go.
                DestroyWindow(kept.window);
            }
        }
        windows_.clear();
        ownerEnded_ = true;
    } catch (...) {
        // A failed lock: the platform destroys the windows with the thread.
    }
}

void WindowKeeper::OwnerThreadEnded() noexcept {
    try {
        // Waits for a use of the owner's device context on another thread to finish, so that none
        // outlasts the thread.
        std::lock_guard<std::mutex> lock(mutex_);
        ownerEnded_ = true;
    } catch (...) {
        // A failed lock leaves the keeper unmarked; nothing can be done under the loader lock.
    }
}

std::vector<std::string> WindowKeeper::TakeClassesOfEndedOwner() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> classes;
    if (!ownerEnded_) {
        return classes;
    }
    for (auto kept = windows_.begin(); kept != windows_.end();) {
        if (kept->handedOver) {
            classes.push_back(kept->className);
            kept = windows_.erase(kept);
        } else {
            ++kept;
        }
    }
    return classes;
}

void WindowKeeper::LeaveToLaterLoad(WindowMarker leaveWindow) noexcept {
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ownerEnded_ || leaveWindow_ != nullptr) {
            return;
        }
        // Marking a window twice does no harm: one whose holder lives on is marked again when the holder
        // lets it go.
        for (const KeptWindow& kept : windows_) {
            leaveWindow(kept.window);
        }
        windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                      [](const KeptWindow& kept) { return kept.handedOver; }),
                       windows_.end());
        leaveWindow_ = leaveWindow;
    } catch (...) {
        // A failed lock: the windows stay until the thread ends; their classes stay registered.
    }
}

} // namespace TarnvellGL
