// The pixel formats this stand-in offers, numbered from 1 as Windows numbers them, and the choice of the
// closest one for a request. Every window draws to a pbuffer of one EGL configuration, so a format only
// decides which contexts may be made current on which windows.
#pragma once

#include "platform/win32.h"

namespace tarnvell_platform {

int PixelFormatCount();
bool IsPixelFormat(int format);
// The index of the offered format closest to `request`, or 0 when the request cannot be met (no
// OpenGL support asked for, not RGBA, or a malformed descriptor).
int ChooseClosestPixelFormat(const PIXELFORMATDESCRIPTOR& request);

} // namespace tarnvell_platform
