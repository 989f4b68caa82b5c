// The DLL's entry routine. Loading and unloading run only static initialisation and destruction, which
// MinGW's start-up code runs around this routine. Thread attach and detach notifications stay on: Windows
// refuses to turn them off for a module with static thread-local storage, which this one has, and
// MinGW's runtime uses them for its per-thread clean-up.
#include "opengl/process_ending.h"
#include "platform/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
    // A detach with a reserved argument is the process ending (a FreeLibrary passes none). It comes
    // before MinGW runs the static destructors, which then leave the platform's objects to the system.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        TarnvellGL::MarkProcessEnding();
    }
    return TRUE;
}
