/*
 * Checks a WGL_ARB_create_context attribute list and rewrites it as the EGL attributes of the same
 * context. The pairs are first read into major, minor, profile mask and flags, a later pair
 * overriding an earlier one with the same key. Checks then run in a fixed order (version, flags,
 * forward-compatible version, profile), and the first that fails picks the error. `eglAttributes`
 * is assigned only after every check passes, so on error it stays as the caller passed it.
 */
#include "context_attributes.h"

#include <EGL/egl.h>

namespace tarnvell_platform {
namespace {

// The OpenGL versions that exist; any other pair is refused before EGL is asked.
bool IsOpenGLVersion(int major, int minor) {
    switch (major) {
    case 1:
        return minor >= 0 && minor <= 5;
    case 2:
        return minor >= 0 && minor <= 1;
    case 3:
        return minor >= 0 && minor <= 3;
    case 4:
        return minor >= 0 && minor <= 6;
    default:
        return false;
    }
}

} // namespace

DWORD TranslateContextAttributes(const int* wglAttributes, std::vector<int>& eglAttributes) {
    int major = 1;
    int minor = 0;
    int profileMask = WGL_CONTEXT_CORE_PROFILE_BIT_ARB;
    int flags = 0;
    // The list ends at a key of 0. The first unknown key stops the whole read with
    // ERROR_INVALID_PARAMETER.
    for (const int* pair = wglAttributes; pair != nullptr && pair[0] != 0; pair += 2) {
        const int value = pair[1];
        switch (pair[0]) {
        case WGL_CONTEXT_MAJOR_VERSION_ARB:
            major = value;
            break;
        case WGL_CONTEXT_MINOR_VERSION_ARB:
            minor = value;
            break;
        case WGL_CONTEXT_PROFILE_MASK_ARB:
            profileMask = value;
            break;
        case WGL_CONTEXT_FLAGS_ARB:
            flags = value;
            break;
        case WGL_CONTEXT_LAYER_PLANE_ARB:
            if (value != 0) {
                return ERROR_INVALID_PARAMETER; // only the main plane exists
            }
            break;
        default:
            return ERROR_INVALID_PARAMETER;
        }
    }
    // For example, major 3 with minor 4 fails here, because version 3 accepts only minors 0 to 3.
    if (!IsOpenGLVersion(major, minor)) {
        return ERROR_INVALID_VERSION_ARB;
    }
    // Any bit besides debug and forward-compatible fails; for example, flags 4 gives
    // ERROR_INVALID_PARAMETER.
    if ((flags & ~(WGL_CONTEXT_DEBUG_BIT_ARB | WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB)) != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    const bool forwardCompatible = (flags & WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB) != 0;
    if (forwardCompatible && major < 3) {
        return ERROR_INVALID_VERSION_ARB; // forward compatibility means nothing before 3.0
    }
    // Profiles exist from 3.2 on; below that the mask is ignored, as the extension says.
    const bool hasProfiles = major > 3 || (major == 3 && minor >= 2);
    // For example, 3.1 with mask 4 passes because hasProfiles is false, while 3.2 with mask 3
    // (both bits) fails with ERROR_INVALID_PROFILE_ARB.
    if (hasProfiles && profileMask != WGL_CONTEXT_CORE_PROFILE_BIT_ARB &&
        profileMask != WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB) {
        return ERROR_INVALID_PROFILE_ARB;
    }

    // The version pair is always written, even the default 1.0.
    eglAttributes = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor};
    if (hasProfiles) {
        eglAttributes.push_back(EGL_CONTEXT_OPENGL_PROFILE_MASK);
        eglAttributes.push_back(profileMask == WGL_CONTEXT_CORE_PROFILE_BIT_ARB
                                    ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
                                    : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT);
    }
    if ((flags & WGL_CONTEXT_DEBUG_BIT_ARB) != 0) {
        eglAttributes.push_back(EGL_CONTEXT_OPENGL_DEBUG);
        eglAttributes.push_back(EGL_TRUE);
    }
    if (forwardCompatible) {
        eglAttributes.push_back(EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE);
        eglAttributes.push_back(EGL_TRUE);
    }
    eglAttributes.push_back(EGL_NONE);
    return ERROR_SUCCESS;
}

} // namespace tarnvell_platform
