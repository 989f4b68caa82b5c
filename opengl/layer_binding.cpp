#include "opengl/layer_binding.h"

#include <mutex>

#include <glbinding/Binding.h>
#include <glbinding/ContextHandle.h>

namespace TarnvellGL {

namespace {

// glbinding keys its per-context state by a handle it reads from GLX, which is 0 for every context we
// make; its entry points come from the GL dispatcher and are valid for all of our contexts alike.
// Registering a new handle grows state that every thread reads and is not safe while another thread
// draws, and releasing one corrupts the others' state. So all of the layer's contexts share one fixed
// handle: registered once, selected per thread after each make-current, and never released.
//
// What glbinding locks: its table of handles (registration, selection). What it does not lock: each
// function's entry for a handle, its address and then its resolved flag, written by whichever thread
// resolves it; a lazy first call on two render threads at once would race on that write. So every
// function is resolved here, inside the one-time registration, which every thread passes through (and
// waits on) before its first OpenGL call; afterwards the entries are only read.
constexpr glbinding::ContextHandle kLayerBindingHandle = 0x54726e76;

std::once_flag gLayerBindingRegistered;

} // namespace

void UseLayerBinding() {
    // Resolution fills the entries of the handle the calling thread uses, so select it first.
    std::call_once(gLayerBindingRegistered, [] {
        glbinding::Binding::initialize(kLayerBindingHandle, /*useContext=*/true, /*resolveFunctions=*/true);
    });
    glbinding::Binding::useContext(kLayerBindingHandle);
}

} // namespace TarnvellGL
