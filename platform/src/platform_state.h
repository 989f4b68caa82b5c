// What the Win32/WGL stand-in remembers: the tables of live window classes, windows, device contexts and
// WGL contexts behind one mutex, and what belongs to each thread (its last error and its current
// context). Handles given out are table keys; a value that is not in its table is stale or foreign and
// fails the call instead of being dereferenced.
#pragma once

#include "egl_backend.h"
#include "platform/win32.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnvell_platform {

constexpr BOOL kTrue = 1;
constexpr BOOL kFalse = 0;

// Identifies a thread for the life of the process; numbers are never reused, unlike std::thread::id.
using ThreadNumber = uint64_t;
constexpr ThreadNumber kNoThread = 0;
ThreadNumber ThisThreadNumber();

// The module handle of the executable, the only module this stand-in knows.
HINSTANCE ExecutableModule();

struct ClassRecord {
    std::string name;
    HINSTANCE module = nullptr;
    WNDPROC windowProcedure = nullptr;
    int windowCount = 0;
};

struct WindowRecord {
    ATOM classAtom = 0;
    ThreadNumber creator = kNoThread;
    int pixelFormat = 0;         // 0 until SetPixelFormat; set once
    HDC deviceContext = nullptr; // the window's one device context while taken with GetDC
    int width = 1;
    int height = 1;
    // What each context made current on the window draws to by default, by context handle: a window on
    // Windows gives every context made current on it a default framebuffer. One per context, since EGL
    // lets a surface be current on one thread only, while Windows lets several threads draw to a window.
    std::map<uintptr_t, EglSurface> drawables;
};

struct DeviceContextRecord {
    HWND window = nullptr;
};

struct ContextRecord {
    EglContext egl = nullptr;
    std::vector<int> eglAttributes; // kept so that wglShareLists can make the context again
    int pixelFormat = 0;
    ThreadNumber currentOn = kNoThread;
    bool everCurrent = false; // a context never made current cannot hold objects
    uint64_t shareGroup = 0;  // contexts with equal numbers share objects
};

struct PlatformState {
    std::mutex mutex;
    std::map<ATOM, ClassRecord> classes;
    std::unordered_map<uintptr_t, WindowRecord> windows;
    std::unordered_map<uintptr_t, DeviceContextRecord> deviceContexts;
    std::unordered_map<uintptr_t, ContextRecord> contexts;
    uint32_t nextSerial = 1;
    // Handles of device contexts given back or gone with their window, latest last: Windows hands a
    // window's common device context out again to the next window that asks for one.
    std::vector<HDC> freeDeviceContexts;
    uint64_t nextShareGroup = 1;
    ATOM nextAtom = 0xC000;
    // Every extension list ever reported stays here, so that a pointer handed out earlier stays valid
    // when a test sets another list.
    std::deque<std::string> extensionLists;
    const std::string* extensions = nullptr;
    // The one entry point wglGetProcAddress does not find; empty hides none.
    std::string hiddenEntryPoint;
};

// The process's one state, never destroyed: threads that end while the process exits still clean up
// through it.
PlatformState& State();

enum class HandleKind : uintptr_t { Window = 1, DeviceContext = 2, Context = 3 };
// A new handle value of that kind, never given out before. Call with the state's mutex held.
uintptr_t NewHandleValue(PlatformState& state, HandleKind kind);

template <typename Handle> uintptr_t Key(Handle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}
template <typename Handle> Handle FromKey(uintptr_t key) {
    return reinterpret_cast<Handle>(key);
}

// The calling thread's current WGL context and the device context it was made current with.
struct ThreadCurrent {
    HGLRC context = nullptr;
    HDC deviceContext = nullptr;
};
ThreadCurrent& CurrentOnThisThread();

// Arms the clean-up that runs when the calling thread ends: its windows are destroyed and its current
// context released, as Windows does. Every exported call arms it through the call gate.
void WatchThisThreadEnd();
// True once the calling thread's clean-up has run: it is ending and must not be given new windows or a
// current context, which nothing would release any more.
bool ThisThreadHasEnded();

// Destroys a window and the device context taken from it. Call with the state's mutex held.
void DestroyWindowLocked(PlatformState& state, uintptr_t windowKey);
// Makes no context current on the calling thread. Call with the state's mutex held.
void ReleaseCurrentLocked(PlatformState& state);

void SetThreadError(DWORD error);
DWORD ThreadError();

} // namespace tarnvell_platform
