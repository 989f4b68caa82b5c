// Which contexts the loaded plug-in module creates with wglCreateContext and deletes with
// wglDeleteContext, in order. On Linux the test binary defines both calls in front of the stand-in
// library, which the module's calls then reach first (module_context_log_posix.cpp); on Windows the
// module's import table entries for them are pointed at recorders (module_context_log_win32.cpp). Only
// the module's own calls are recorded on Windows; on Linux the test's own calls are recorded too.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace test_support {

// Starts recording the calls of the module loaded from modulePath. Call it after each load of the module.
void StartModuleContextLog(const std::string& modulePath);
std::vector<HGLRC> CreatedContexts();
std::vector<HGLRC> DeletedContexts();
void ForgetDeletedContexts();

// What the platform's recorders call (module_context_log.cpp keeps the log).
void RecordCreatedContext(HGLRC context);
void RecordDeletedContext(HGLRC context);

} // namespace test_support
