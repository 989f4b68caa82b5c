#include "opengl/window_keeper.h"

#include <algorithm>

namespace TarnvellGL {

namespace {

void ReleaseWindowAndClass(HWND window, const std::string& className) {
    DestroyWindow(window);
    UnregisterClassA(className.c_str(), nullptr);
}

} // namespace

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
        if (leaveWindow_ != nullptr) {
            leaveWindow_(window);
            return;
        }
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

void WindowKeeper::LeaveToLaterLoad(WindowMarker leaveWindow) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ownerEnded_ || leaveWindow_ != nullptr) {
        return;
    }
    // A window handed over is still among the live ones until released; marking it twice does no harm.
    for (HWND window : liveWindows_) {
        leaveWindow(window);
    }
    for (const auto& entry : handedOver_) {
        leaveWindow(entry.first);
    }
    liveWindows_.clear();
    handedOver_.clear();
    leaveWindow_ = leaveWindow;
}

} // namespace TarnvellGL
