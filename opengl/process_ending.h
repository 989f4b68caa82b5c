// Whether the process is ending. When Windows ends a process it first stops the other threads, the
// driver's own among them, then runs the ending thread's fiber-local callbacks and detaches the module
// under the loader lock; releasing an OpenGL context or a window then can deadlock or crash, and the
// system frees them all anyway. From then on the holders and the window keepers release nothing of the
// platform's. (On Linux a process ends through exit, which runs the module's static destructors as an
// unload does, and nothing marks the end.)
#pragma once

namespace TarnvellGL {

// Called by the module's entry routine when Windows detaches it from an ending process.
void MarkProcessEnding() noexcept;
bool ProcessIsEnding() noexcept;

} // namespace TarnvellGL
