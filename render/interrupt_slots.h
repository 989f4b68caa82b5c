// The files that the interrupt clean-up removes, and the hold on requests to stop, shared by the platforms'
// handlers. A handler may only touch what is safe where it runs (a signal handler, the console's own
// thread while the others go on, or an unhandled-exception filter): fixed buffers and lock-free flags.
#pragma once

#include <cstddef>
#include <string>

namespace render_cli {

// A path in the characters the system's own calls take: UTF-16 on Windows, bytes elsewhere.
#ifdef _WIN32
using NativePathChar = wchar_t;
#else
using NativePathChar = char;
#endif

// Writes the path in the system's characters into `buffer`, ending in a zero; false when it does not fit
// in `capacity` characters or cannot be converted (interrupt_cleanup_posix.cpp, interrupt_cleanup_win32.cpp).
bool ToNativePath(const std::string& path, NativePathChar* buffer, size_t capacity);

// Calls removeFile with the path of every file that is being watched. Safe in a signal handler.
void RemoveWatchedFiles(void (*removeFile)(const NativePathChar* path));

// A handler's first step for a request to stop (a signal or console event number, not 0). Returns true
// when the request is held by a StopRequestsHeld that lives on another part of the program (it is
// recorded for that to act on when it ends, and the handler returns at once). Otherwise it marks the
// process as ending and returns false: the handler acts now. Safe in a signal handler.
bool RecordIfHeld(int request);
// Whether a StopRequestsHeld lives now. Safe in a signal handler.
bool StopRequestsAreHeld();

// Removes the watched files and ends the process as the held request would have; called when the hold
// ends with a request recorded (interrupt_cleanup_posix.cpp; on Windows the handler waits instead).
void EndByHeldRequest(int request);

// Installs the platform's handlers that call RemoveWatchedFiles; runs once, before the first file is
// watched (interrupt_cleanup_posix.cpp, interrupt_cleanup_win32.cpp).
void InstallInterruptHandlers();

} // namespace render_cli
