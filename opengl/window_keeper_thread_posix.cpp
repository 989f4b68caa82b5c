// The calling thread's window keeper, told when the thread ends through a thread-local object's
// destructor.
#include "opengl/window_keeper.h"

namespace TarnvellGL {

namespace {

// Holders may keep the keeper alive beyond the thread's end.
struct ThreadWindowKeeper {
    std::shared_ptr<WindowKeeper> keeper = std::make_shared<WindowKeeper>();
    ~ThreadWindowKeeper() { keeper->OwnerThreadEnding(); }
};

} // namespace

std::shared_ptr<WindowKeeper> WindowKeeper::ForCallingThread() {
    thread_local ThreadWindowKeeper threadKeeper;
    return threadKeeper.keeper;
}

} // namespace TarnvellGL
