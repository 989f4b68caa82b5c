// How the layer tells glbinding which context's entry points a thread's OpenGL calls use.
#pragma once

namespace TarnvellGL {

// Selects the layer's glbinding binding on the calling thread. The first call made with a context
// current registers the binding with glbinding and resolves every function for that context; until
// then a call without a context current does nothing. Call after every make-current of one of the
// layer's contexts, before its OpenGL calls.
void UseLayerBinding();

} // namespace TarnvellGL
