#include "opengl/layer_binding.h"

#include <mutex>

#include <glbinding/Binding.h>
#include <glbinding/ContextHandle.h>

namespace AESDK_OpenGL {

namespace {

// glbinding keys its per-context state by a handle it reads from GLX, which is 0 for every context we
// make; its entry points come from the GL dispatcher and are valid for all of our contexts alike.
// Registering a new handle grows state that every thread reads and is not safe while another thread
// draws, and releasing one corrupts the others' state. So all of the layer's contexts share one fixed
// handle: registered once (entry points resolved lazily, each on its first call), selected per thread
// after each make-current, and never released.
constexpr glbinding::ContextHandle kLayerBindingHandle = 0x54726e76;

std::once_flag gLayerBindingRegistered;

} // namespace

void UseLayerBinding() {
    std::call_once(gLayerBindingRegistered,
                   [] { glbinding::Binding::initialize(kLayerBindingHandle, false, false); });
    glbinding::Binding::useContext(kLayerBindingHandle);
}

} // namespace AESDK_OpenGL
