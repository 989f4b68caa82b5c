// The registry that gives each host thread that renders an OpenGL render context of its own.
#pragma once

#include <memory>

#include "opengl/gl_base.h"

// The calling thread's render-thread holder, created (unstarted) and registered on the thread's first
// call, and again on its first call after the registry was emptied. Never empty. Throws std::system_error
// when the registry's lock fails and std::bad_alloc when memory runs out; a thread whose number was handed
// out keeps it even then. Starting the holder is the caller's work, outside the lock.
std::shared_ptr<TarnvellGL::TarnvellGL_EffectRenderData> GetRenderContextForThread();

// Removes every holder from the registry under its lock. Holders that no render still holds are destroyed
// on the calling thread after the lock is given back, so that no platform or OpenGL work runs under it.
// Thread numbers and the counter are left as they are. Throws std::system_error when the lock fails.
void EmptyRenderContextRegistry();

// Removes the calling thread's holder from the registry if it is still `holder`, so that the thread's
// next call registers a new, unstarted one. `holder` is destroyed when its last reference goes, which is
// the caller's, outside the lock. Throws std::system_error when the registry's lock fails.
void ForgetRenderContextForThread(const std::shared_ptr<TarnvellGL::TarnvellGL_EffectRenderData>& holder);

// The step that makes a new, unstarted holder. Tests hand in their own to simulate a failed allocation;
// the effect always uses the overload above, which makes the holder with new.
using RenderDataFactory = std::shared_ptr<TarnvellGL::TarnvellGL_EffectRenderData> (*)();
std::shared_ptr<TarnvellGL::TarnvellGL_EffectRenderData>
GetRenderContextForThread(RenderDataFactory makeHolder);
