// Does the context current on the calling thread hold OpenGL objects already? WGL lets a context join
// another's object namespace only while it is still empty, and EGL gives no way to ask, so this probes.
#pragma once

namespace tarnvell_platform {

// Heuristic: asks glIsTexture, glIsBuffer, glIsFramebuffer, glIsRenderbuffer, glIsVertexArray,
// glIsSampler, glIsQuery, glIsProgram and glIsShader (those the context's version has) about the first
// names a fresh context hands out. Names are given out from 1 upwards, so a context that made and used
// any object answers yes for name 1 of that kind. It cannot see names that were generated but never
// bound (they are not objects yet to OpenGL either) nor objects that were deleted again.
bool CurrentContextHasObjects();

} // namespace tarnvell_platform
