// The module's own pthread mutexes on Windows (mutexes_win32.cpp), which the link puts in place of
// winpthreads' for the whole module.
#pragma once

namespace Tarnvell {

// At unload, after the static destructors: frees every mutex made in this load that was never
// destroyed (a statically set-up std::mutex never is). Not at process end.
void FreeModuleMutexes() noexcept;

} // namespace Tarnvell
