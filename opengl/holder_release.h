// Releasing the platform objects of a holder: by its destruction, and by a new start on a holder whose
// earlier start failed part-way.
#pragma once

#include "opengl/gl_base.h"
#include "opengl/window_keeper.h"

namespace TarnvellGL {

// Deletes the holder's context (leaving the calling thread with none current), gives back its device
// context, destroys its window (or hands it to the thread that made it) and unregisters its class, in
// that order, ignoring every failure. Clears the handles it released.
void ReleaseHolderPlatformObjects(TarnvellGL_EffectCommonData& holder) noexcept;

// Runs `use`, which touches the holder's device context, unless the holder's window is known to be gone
// with the thread that made it (the platform may have given the handle to another window since). A
// holder without a keeper runs it as is. Answers whether it ran.
template <typename Use> bool WithHolderDeviceContext(const TarnvellGL_EffectCommonData& holder, Use&& use) {
    if (!holder.windowKeeper || holder.window == nullptr) {
        use();
        return true;
    }
    return holder.windowKeeper->WhileWindowLives(holder.window, use);
}

} // namespace TarnvellGL
