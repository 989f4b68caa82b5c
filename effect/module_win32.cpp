// The DLL's entry routine. Loading and unloading run only static initialisation and destruction; the
// effect keeps no per-thread state that needs thread attach or detach notifications, so it turns them
// off.
#include "platform/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
