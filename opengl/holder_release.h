// Releasing the platform objects of a holder: by its destruction, and by a new start on a holder whose
// earlier start failed part-way.
#pragma once

#include "opengl/gl_base.h"

namespace AESDK_OpenGL {

// Deletes the holder's context (leaving the calling thread with none current), gives back its device
// context, destroys its window (or hands it to the thread that made it) and unregisters its class, in
// that order, ignoring every failure. Clears the handles it released.
void ReleaseHolderPlatformObjects(AESDK_OpenGL_EffectCommonData& holder) noexcept;

} // namespace AESDK_OpenGL
