// The files that the interrupt clean-up removes, shared by the platforms' handlers. A handler may only
// touch what is safe where it runs (a signal handler, or the console's own thread while the others go on):
// fixed buffers and lock-free flags.
#pragma once

namespace render_cli {

// Calls removeFile with the path of every file that is being watched. Safe in a signal handler.
void RemoveWatchedFiles(void (*removeFile)(const char* path));

// Installs the platform's handlers that call RemoveWatchedFiles; runs once, before the first file is
// watched (interrupt_cleanup_posix.cpp, interrupt_cleanup_win32.cpp).
void InstallInterruptHandlers();

} // namespace render_cli
