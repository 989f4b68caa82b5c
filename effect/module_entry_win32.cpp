// The module's entry point on Windows (the link names it with -e). It wraps MinGW's start-up routine,
// which runs the static constructors at load before DllMain and the static destructors at unload after
// it, so that the module's thread-local storage is there before any of them and goes after all of them.
// A load that cannot have its TLS index is refused before anything of the module has run: LoadLibrary
// fails, and the host lives on.
#include "effect/mutexes_win32.h"
#include "effect/thread_storage_win32.h"
#include "platform/win32.h"

// MinGW's start-up routine for a DLL, the entry point the link would otherwise have chosen.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);
extern "C" BOOL WINAPI TarnvellModuleEntry(HANDLE instance, DWORD reason, LPVOID reserved);

namespace __gnu_cxx {
// The C++ runtime's release of the memory it keeps for the life of the module (the reserve for
// exceptions thrown when memory runs out).
void __freeres() noexcept;
} // namespace __gnu_cxx

extern "C" BOOL WINAPI TarnvellModuleEntry(HANDLE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        if (!Tarnvell::OpenThreadStorage()) {
            return FALSE;
        }
        if (!DllMainCRTStartup(instance, reason, reserved)) {
            Tarnvell::FreeModuleMutexes();
            Tarnvell::CloseThreadStorage();
            return FALSE;
        }
        return TRUE;
    case DLL_THREAD_DETACH: {
        const BOOL result = DllMainCRTStartup(instance, reason, reserved);
        Tarnvell::ReleaseCallingThreadStorage();
        return result;
    }
    case DLL_PROCESS_DETACH: {
        const BOOL result = DllMainCRTStartup(instance, reason, reserved);
        // A detach with a reserved argument is the process ending: the other threads were stopped
        // wherever they were, and the system takes everything back.
        if (reserved == nullptr) {
            __gnu_cxx::__freeres();
            Tarnvell::FreeModuleMutexes();
            Tarnvell::CloseThreadStorage();
        }
        return result;
    }
    default:
        return DllMainCRTStartup(instance, reason, reserved);
    }
}
