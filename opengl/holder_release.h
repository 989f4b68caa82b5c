// Releasing the platform objects of a holder: by its destruction, and by a new start on a holder whose
// earlier start failed part-way.
#pragma once

#include "opengl/gl_base.h"
#include "opengl/window_keeper.h"

namespace TarnvellGL {

// Deletes the holder's context (first making none current if it is current here), then has the keeper of
// the thread that made the window give back its device context, destroy the window and unregister its
// class, each on the thread allowed to and only while the handle still names the holder's own object.
// Ignores every failure. Clears the handles it released.
void ReleaseHolderPlatformObjects(TarnvellGL_EffectCommonData& holder) noexcept;

// Runs `use`, which touches the holder's device context, only while the holder's window is certain to be
// its own (see WindowKeeper::WhileWindowLives): the platform may have given a gone window's handles to
// another window. A holder without a keeper or window runs it as is. Answers whether it ran.
template <typename Use> bool WithHolderDeviceContext(const TarnvellGL_EffectCommonData& holder, Use&& use) {
    if (!holder.windowKeeper || holder.window == nullptr) {
        use();
        return true;
    }
    return holder.windowKeeper->WhileWindowLives(holder.window, use);
}

} // namespace TarnvellGL
