// The module's thread-local storage on Windows. GCC's MinGW target keeps every thread_local variable
// (the module's own, glbinding's and the C++ runtime's exception state) through __emutls_get_address,
// which the runtime's version serves from winpthreads' thread records: a module unloaded while the
// host's threads live on can never give those back, and winpthreads ends the process when it finds no
// TLS index free. The module supplies __emutls_get_address itself, over one TLS index that its entry
// routine takes before anything else of the module runs and frees as the module unloads; each thread's
// copies are freed when the thread ends while the module is loaded, and at unload for every thread that
// lives on.
#pragma once

namespace Tarnvell {

// At load, before any static constructor: takes the TLS index. False when the process has none left,
// and the load must then be refused.
bool OpenThreadStorage() noexcept;
// At a thread's end (the module's thread-detach): frees the calling thread's copies.
void ReleaseCallingThreadStorage() noexcept;
// At unload, after the static destructors: frees every thread's copies and the TLS index. Not at
// process end, where other threads were stopped wherever they were and the system frees it all.
void CloseThreadStorage() noexcept;

} // namespace Tarnvell
