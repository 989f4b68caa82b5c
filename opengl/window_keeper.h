// Releases hidden windows on the thread that created them.
//
// A window can be destroyed only by the thread that created it, and its class unregistered only once the
// window is gone; when a thread ends, the platform destroys the windows it still has. Render-thread
// holders are made on render threads but usually destroyed on another thread, so each thread that makes
// a hidden window has a keeper: a holder that cannot destroy its window hands it (with its class name) to
// the keeper of the thread that made it, which destroys the window and unregisters the class on its own
// thread the next time that thread starts a holder, or when the thread ends. A module unloaded while the
// thread lives on cannot wait for either: its keeper leaves the windows to the module's next load, whose
// first start on that thread releases them.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"

namespace TarnvellGL {

class WindowKeeper {
  public:
    // The calling thread's keeper, made on first use. The thread holds it until it ends; holders hold it
    // for as long as they may need it.
    static std::shared_ptr<WindowKeeper> ForCallingThread();

    WindowKeeper() = default;
    WindowKeeper(const WindowKeeper&) = delete;
    WindowKeeper& operator=(const WindowKeeper&) = delete;

    // Records a window that the calling (owning) thread has just created.
    void Track(HWND window);
    // Forgets a window that the owning thread has destroyed itself.
    void Forget(HWND window);
    // Takes a window that could not be destroyed where its holder was let go, with its class name. If the
    // owning thread has already ended, its windows are gone and the class is unregistered right away;
    // once the windows were left to a later load, this one is too; otherwise both wait for the owning
    // thread. Never throws.
    void HandOver(HWND window, const std::string& className) noexcept;
    // On the owning thread: destroys the windows handed over so far and unregisters their classes.
    void ReleaseHandedOver() noexcept;
    // On the owning thread as it ends (or as the module unloads on it): destroys every window it still
    // has, then releases what was handed over. Windows handed over later find their class's window gone
    // already.
    void OwnerThreadEnding() noexcept;

    // Marks a window for a later load of the module; it must not fail or call the keeper.
    using WindowMarker = void (*)(HWND window);
    // As the module unloads on a thread other than the owning one, which lives on: no window of the owner
    // can be destroyed here, so each one it has, handed over or not, is passed to `leaveWindow`, and so is
    // every window handed over afterwards. Its class stays registered with it.
    void LeaveToLaterLoad(WindowMarker leaveWindow) noexcept;

    // Runs `use` only while `window` is certain to exist: its owning thread has not ended (nor destroyed
    // it), and cannot end until `use` returns, since the keeper hears of that end. A keeper whose windows
    // were left to a later load no longer hears of it and answers no. A window's device context goes with the
    // window, and the platform hands the same handle to the next window that asks for one, so a device
    // context must not be touched once its window may be gone. `use` must not call the keeper. Answers
    // whether it ran.
    template <typename Use> bool WhileWindowLives(HWND window, Use&& use) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ownerEnded_ || leaveWindow_ != nullptr ||
            std::find(liveWindows_.begin(), liveWindows_.end(), window) == liveWindows_.end()) {
            return false;
        }
        use();
        return true;
    }

  private:
    std::mutex mutex_;
    bool ownerEnded_ = false;
    // Set once the module's unload has left this keeper's windows to a later load.
    WindowMarker leaveWindow_ = nullptr;
    std::vector<HWND> liveWindows_;
    std::vector<std::pair<HWND, std::string>> handedOver_;
};

} // namespace TarnvellGL
