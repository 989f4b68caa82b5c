// Reading a WGL_ARB_create_context attribute list into the EGL attributes of the same context.
#pragma once

#include "platform/win32.h"

#include <vector>

namespace tarnvell_platform {

// Fills `eglAttributes` (ending with EGL_NONE) for `wglAttributes` (pairs ending with 0; null is an empty
// list) and answers ERROR_SUCCESS, or the error that wglCreateContextAttribsARB reports for the list.
// Defaults are those of WGL_ARB_create_context: version 1.0, core profile, no flags.
DWORD TranslateContextAttributes(const int* wglAttributes, std::vector<int>& eglAttributes);

} // namespace tarnvell_platform
