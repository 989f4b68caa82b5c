#include "object_probe.h"

#include "egl_backend.h"

#include <cstdio>

namespace tarnvell_platform {
namespace {

using IsObjectFunction = unsigned char (*)(unsigned int);
using GenerateFunction = void (*)(int, unsigned int*);
using DeleteFunction = void (*)(int, const unsigned int*);
using CreateProgramFunction = unsigned int (*)();
using DeleteProgramFunction = void (*)(unsigned int);
using GetStringFunction = const unsigned char* (*)(unsigned int);
constexpr unsigned int kGLVersion = 0x1F02;
constexpr unsigned int kNamesProbed = 8;

struct Since {
    int major;
    int minor;
};

struct IsProbe {
    const char* function;
    Since since;
};

struct NameProbe {
    const char* generate;
    const char* remove;
    Since since;
};

// Each call only where the context's version has it, so that the probe leaves no error behind.
constexpr IsProbe kIsProbes[] = {
    {"glIsTexture", {1, 1}},      {"glIsBuffer", {1, 5}},      {"glIsQuery", {1, 5}},
    {"glIsProgram", {2, 0}},      {"glIsShader", {2, 0}},      {"glIsFramebuffer", {3, 0}},
    {"glIsRenderbuffer", {3, 0}}, {"glIsVertexArray", {3, 0}}, {"glIsSampler", {3, 3}},
};

// One per name space; shaders share theirs with programs, which the program probe covers.
constexpr NameProbe kNameProbes[] = {
    {"glGenTextures", "glDeleteTextures", {1, 1}},
    {"glGenBuffers", "glDeleteBuffers", {1, 5}},
    {"glGenQueries", "glDeleteQueries", {1, 5}},
    {"glGenFramebuffers", "glDeleteFramebuffers", {3, 0}},
    {"glGenRenderbuffers", "glDeleteRenderbuffers", {3, 0}},
    {"glGenVertexArrays", "glDeleteVertexArrays", {3, 0}},
    {"glGenSamplers", "glDeleteSamplers", {3, 3}},
};
constexpr Since kProgramsSince = {2, 0};

bool CurrentVersion(int& major, int& minor) {
    auto getString = reinterpret_cast<GetStringFunction>(EglGetProcAddress("glGetString"));
    if (getString == nullptr) {
        return false;
    }
    const unsigned char* text = getString(kGLVersion);
    return text != nullptr && std::sscanf(reinterpret_cast<const char*>(text), "%d.%d", &major, &minor) == 2;
}

bool Has(int major, int minor, Since since) {
    return major > since.major || (major == since.major && minor >= since.minor);
}

template <typename Function> Function Entry(const char* name) {
    return reinterpret_cast<Function>(EglGetProcAddress(name));
}

// Objects in use among the first names: those bound or created answer yes to their glIs* query.
bool HasObjectAmongFirstNames(int major, int minor) {
    for (const IsProbe& probe : kIsProbes) {
        auto isObject = Has(major, minor, probe.since) ? Entry<IsObjectFunction>(probe.function) : nullptr;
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

// Names handed out at all, bound or not: Mesa gives a name space's names in order from 1 and does not
// give a deleted name out again, so a fresh name above 1 means an earlier one was generated there (glIs*
// answers no for a name generated but never bound). The probe's own name is deleted again; the name
// space then starts above 1, which does not matter to wglShareLists, whose success makes the context
// anew.
bool HasGeneratedNames(int major, int minor) {
    for (const NameProbe& probe : kNameProbes) {
        if (!Has(major, minor, probe.since)) {
            continue;
        }
        auto generate = Entry<GenerateFunction>(probe.generate);
        auto remove = Entry<DeleteFunction>(probe.remove);
        if (generate == nullptr || remove == nullptr) {
            continue;
        }
        unsigned int name = 0;
        generate(1, &name);
        remove(1, &name);
        if (name > 1) {
            return true;
        }
    }
    if (Has(major, minor, kProgramsSince)) {
        auto createProgram = Entry<CreateProgramFunction>("glCreateProgram");
        auto deleteProgram = Entry<DeleteProgramFunction>("glDeleteProgram");
        if (createProgram != nullptr && deleteProgram != nullptr) {
            const unsigned int program = createProgram();
            deleteProgram(program);
            if (program > 1) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool CurrentContextHasObjects() {
    int major = 0;
    int minor = 0;
    if (!CurrentVersion(major, minor)) {
        return true; // cannot tell: refuse rather than lose objects
    }
    return HasObjectAmongFirstNames(major, minor) || HasGeneratedNames(major, minor);
}

} // namespace tarnvell_platform
