// How the layer tells glbinding which context's entry points a thread's OpenGL calls use.
#pragma once

namespace TarnvellGL {

// Selects the layer's glbinding binding on the calling thread, registering it with glbinding the first time
// any thread asks. Call after every make-current of one of the layer's contexts, before its OpenGL calls.
void UseLayerBinding();

} // namespace TarnvellGL
