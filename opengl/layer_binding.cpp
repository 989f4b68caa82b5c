#include "opengl/layer_binding.h"

#include <atomic>
#include <mutex>

#include <glbinding/Binding.h>
#include <glbinding/ContextHandle.h>

#include "platform/win32.h"

namespace TarnvellGL {

namespace {

// glbinding keys its per-context state by a handle it reads from the current context itself: WGL's
// context handle on Windows, one per context; GLX's on Linux, which is 0 for every context of the Linux
// stand-in. Registering a new handle grows state that every thread reads and is not safe while another
// thread draws, and releasing one corrupts the others' state. All of the layer's contexts come from one
// driver with one pixel format, so their entry points are the same: they share one fixed handle,
// registered once, selected per thread after each make-current, and never released.
//
// What glbinding locks: its table of handles (registration, selection). What it does not lock: each
// function's entry for a handle, its address and then its resolved flag, written by whichever thread
// resolves it; a lazy first call on two render threads at once would race on that write. So every
// function is resolved inside the one-time registration, which every thread passes through (and waits
// on) before its first OpenGL call; afterwards the entries are only read.
//
// glbinding marks a function resolved also when the look-up found nothing, and never looks again. On
// Windows a look-up finds nothing while no context is current, so a registration without one would
// leave every function but OpenGL 1.1's empty for the life of the process: registration waits for a
// thread that has a context current.
constexpr glbinding::ContextHandle kLayerBindingHandle = 0x54726e76;

std::mutex gRegistrationMutex;
std::atomic<bool> gLayerBindingRegistered{false};

// Registers the binding, resolving every function for the context current on the calling thread.
// Answers false, and does nothing, when the binding is not registered yet and no context is current.
bool RegisterWithCurrentContext() {
    if (gLayerBindingRegistered.load(std::memory_order_acquire)) {
        return true;
    }
    if (wglGetCurrentContext() == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(gRegistrationMutex);
    if (!gLayerBindingRegistered.load(std::memory_order_relaxed)) {
        // Resolution fills the entries of the handle the calling thread uses, so select it first.
        glbinding::Binding::initialize(kLayerBindingHandle, /*useContext=*/true, /*resolveFunctions=*/true);
        gLayerBindingRegistered.store(true, std::memory_order_release);
    }
    return true;
}

} // namespace

void UseLayerBinding() {
    // Selecting a handle glbinding does not know registers it, so selection waits for registration too.
    if (RegisterWithCurrentContext()) {
        glbinding::Binding::useContext(kLayerBindingHandle);
    }
}

} // namespace TarnvellGL
