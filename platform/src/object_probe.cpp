#include "object_probe.h"

#include "egl_backend.h"

#include <cstdio>

namespace tarnvell_platform {
namespace {

using IsObjectFunction = unsigned char (*)(unsigned int);
using GetStringFunction = const unsigned char* (*)(unsigned int);
constexpr unsigned int kGLVersion = 0x1F02;
constexpr unsigned int kNamesProbed = 8;

struct Probe {
    const char* function;
    int sinceMajor;
    int sinceMinor;
};

// Each query only where the context's version has it, so that the probe leaves no error behind.
constexpr Probe kProbes[] = {
    {"glIsTexture", 1, 1},      {"glIsBuffer", 1, 5},      {"glIsQuery", 1, 5},
    {"glIsProgram", 2, 0},      {"glIsShader", 2, 0},      {"glIsFramebuffer", 3, 0},
    {"glIsRenderbuffer", 3, 0}, {"glIsVertexArray", 3, 0}, {"glIsSampler", 3, 3},
};

bool CurrentVersion(int& major, int& minor) {
    auto getString = reinterpret_cast<GetStringFunction>(EglGetProcAddress("glGetString"));
    if (getString == nullptr) {
        return false;
    }
    const unsigned char* text = getString(kGLVersion);
    return text != nullptr && std::sscanf(reinterpret_cast<const char*>(text), "%d.%d", &major, &minor) == 2;
}

} // namespace

bool CurrentContextHasObjects() {
    int major = 0;
    int minor = 0;
    if (!CurrentVersion(major, minor)) {
        return true; // cannot tell: refuse rather than lose objects
    }
    for (const Probe& probe : kProbes) {
        if (major < probe.sinceMajor || (major == probe.sinceMajor && minor < probe.sinceMinor)) {
            continue;
        }
        auto isObject = reinterpret_cast<IsObjectFunction>(EglGetProcAddress(probe.function));
        if (isObject == nullptr) {
            continue;
        }
        for (unsigned int name = 1; name <= kNamesProbed; ++name) {
            if (isObject(name) != 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace tarnvell_platform
