// Releases hidden windows on the thread that created them.
//
// A window can be destroyed only by the thread that created it, and its class unregistered only once the
// window is gone; when a thread ends, the platform destroys the windows it still has. Render-thread
// holders are made on render threads but usually destroyed on another thread, so each thread that makes
// a hidden window has a keeper: a holder that cannot destroy its window hands it (with its class name) to
// the keeper of the thread that made it, which destroys the window and unregisters the class on its own
// thread the next time that thread starts a holder, or when the thread ends.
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
    // otherwise both wait for the owning thread. Never throws.
    void HandOver(HWND window, const std::string& className) noexcept;
    // On the owning thread: destroys the windows handed over so far and unregisters their classes.
    void ReleaseHandedOver() noexcept;
    // On the owning thread as it ends: destroys every window it still has, then releases what was handed
    // over. Windows handed over later find their class's window gone already.
    void OwnerThreadEnding() noexcept;

    // Runs `use` only while `window` is certain to exist: its owning thread has not ended (nor destroyed
    // it), and cannot end until `use` returns. A window's device context goes with the window, and the
    // platform hands the same handle to the next window that asks for one, so a device context must not
    // be touched once its window may be gone. `use` must not call the keeper. Answers whether it ran.
    template <typename Use> bool WhileWindowLives(HWND window, Use&& use) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ownerEnded_ ||
            std::find(liveWindows_.begin(), liveWindows_.end(), window) == liveWindows_.end()) {
            return false;
        }
        use();
        return true;
    }

  private:
    std::mutex mutex_;
    bool ownerEnded_ = false;
    std::vector<HWND> liveWindows_;
    std::vector<std::pair<HWND, std::string>> handedOver_;
};

} // namespace TarnvellGL
