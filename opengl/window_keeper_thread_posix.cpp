// The calling thread's window keeper in the Linux stand-in, told when the thread ends through a
// thread-local object's destructor, on the ending thread itself: it releases the thread's windows there,
// before the stand-in's own thread-end clean-up destroys whatever is left. A thread that has one keeps the
// module loaded until it ends (its destructor lives in the module), so no keeper outlives a load and no
// class is left to a later one.
#include "opengl/window_keeper.h"

#include <pthread.h>

namespace TarnvellGL {

namespace {

// Holders may keep the keeper alive beyond the thread's end.
struct ThreadWindowKeeper {
    std::shared_ptr<WindowKeeper> keeper = std::make_shared<WindowKeeper>(CallingThreadToken());
    ~ThreadWindowKeeper() { keeper->OwnerThreadEnding(); }
};

} // namespace

uintptr_t CallingThreadToken() {
    return static_cast<uintptr_t>(pthread_self());
}

std::shared_ptr<WindowKeeper> WindowKeeper::ForCallingThread() {
    thread_local ThreadWindowKeeper threadKeeper;
    return threadKeeper.keeper;
}

void WindowKeeper::ModuleUnloading() noexcept {}

// Each thread's keeper releases its classes as the thread ends.
void WindowKeeper::ReleaseClassesOfEndedThreads() noexcept {}

// The hidden windows are top-level, so a search of the top-level windows by class finds any left; the
// stand-in has no other process whose windows the search could find.
bool WindowKeeper::ClassHasNoWindow(const std::string& className) noexcept {
    return FindWindowExA(nullptr, nullptr, className.c_str(), nullptr) == nullptr;
}

// The stand-in never gives a handle value out twice.
bool WindowKeeper::WindowStillHolds(HWND window, const std::string&) {
    return IsWindow(window) != 0;
}

// The window is gone: destroyed by someone else, or by its owner's keeper as the owner ended.
void WindowKeeper::ReleaseClassOfGoneWindow(const std::string& className) noexcept {
    UnregisterClassA(className.c_str(), nullptr);
}

} // namespace TarnvellGL
