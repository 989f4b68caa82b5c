// Does the context current on the calling thread hold OpenGL objects or names already? WGL lets a
// context join another's object namespace only while it is still empty, and EGL gives no way to ask,
// so this probes.
#pragma once

namespace tarnvell_platform {

// Heuristic, in two steps. First asks glIsTexture, glIsBuffer, glIsFramebuffer, glIsRenderbuffer,
// glIsVertexArray, glIsSampler, glIsQuery, glIsProgram and glIsShader (those the context's version has)
// about the first names a fresh context hands out. Then, since glIs* cannot see names that were
// generated but never bound, generates one name of each of those kinds and deletes it again: a name
// above 1 means the name space was used. Each probe uses up one name per name space of the context. A
// driver that hands deleted names out again would hide names that were all deleted again; Mesa does not.
bool CurrentContextHasObjects();

} // namespace tarnvell_platform
