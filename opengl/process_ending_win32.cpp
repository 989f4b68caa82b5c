#include "opengl/process_ending.h"

#include <atomic>

#include "platform/win32.h"

namespace TarnvellGL {

namespace {

// Needs no construction or destruction, so it holds from load to the very end, also while the module's
// static objects are being destroyed.
std::atomic<bool> gProcessEnding{false};

using ShutdownQuery = BOOLEAN(NTAPI*)();

// ntdll's answer to whether the system has begun to end the process; the system headers do not declare
// it. Looked up at load, so that nothing is left to do while the process ends.
ShutdownQuery LookUpShutdownQuery() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr ? reinterpret_cast<ShutdownQuery>(reinterpret_cast<void (*)()>(
                                  GetProcAddress(ntdll, "RtlDllShutdownInProgress")))
                            : nullptr;
}

const ShutdownQuery gShutdownQuery = LookUpShutdownQuery();

} // namespace

void MarkProcessEnding() noexcept {
    gProcessEnding.store(true);
}

bool ProcessIsEnding() noexcept {
    // The ending thread's fiber-local callbacks run before the module's detach marks the end, so the
    // window keeper's thread-end clean-up needs the system's own answer.
    return gProcessEnding.load() || (gShutdownQuery != nullptr && gShutdownQuery() != 0);
}

} // namespace TarnvellGL
