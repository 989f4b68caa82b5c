// Modules, resources, window classes, windows, device contexts and pixel formats: the Win32 and GDI half
// of the stand-in. Nothing is ever shown; a window is a record with a class, a creating thread, one device
// context and a pixel format.
#include "call_gate.h"
#include "pixel_formats.h"
#include "platform_state.h"

#include <cctype>
#include <cstring>

using namespace tarnvell_platform;

namespace {

// Error numbers set through FailWith where no named constant from the headers is used.
// kMaxClassNameLength bounds RegisterClassExA's class name in bytes, not counting the terminator.
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorModuleNotFound = 126;
constexpr DWORD kErrorResourceNameNotFound = 1814;
constexpr DWORD kErrorDcNotFound = 1425;
constexpr size_t kMaxClassNameLength = 256;

// Stores the error for the calling thread and returns the failure value, so each failure path is a
// single return. For example, FailWith<HWND>(ERROR_CLASS_DOES_NOT_EXIST, nullptr) sets that error
// and yields a null window.
template <typename Result> Result FailWith(DWORD error, Result result) {
    SetThreadError(error);
    return result;
}

// MAKEINTATOM: a "name" below 0x10000 is a class atom, not a pointer.
bool IsAtomName(LPCSTR name) {
    // Such a value is only converted to an ATOM by AtomOf and is never read as characters.
    return reinterpret_cast<uintptr_t>(name) < 0x10000u;
}
ATOM AtomOf(LPCSTR name) {
    return static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
}

// Window class names compare without regard to case, as on Windows.
bool SameClassName(const std::string& registered, const char* name) {
    // The length test comes first, so "MyWnd" never matches "MyWnd2", while "MyWnd" matches
    // "mywnd". Bytes go through unsigned char because std::tolower is undefined for negative
    // values.
    const size_t length = std::strlen(name);
    if (registered.size() != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(registered[i])) !=
            std::tolower(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// A null instance means the executable, as GetModuleHandleA(null) does; no other module is known.
bool ResolveModule(HINSTANCE instance, HINSTANCE& module) {
    // The resolved module is written even when the result is false. A false result means a module
    // other than the executable, and every caller then fails.
    module = instance != nullptr ? instance : ExecutableModule();
    return module == ExecutableModule();
}

// Looks a class up by atom or by name, but in both cases only among classes registered with the
// given module. A null name, an unknown atom, or an atom of another module's class gives end().
// The name search is a linear walk with case-insensitive comparison.
std::map<ATOM, ClassRecord>::iterator FindClass(PlatformState& state, LPCSTR name, HINSTANCE module) {
    if (name == nullptr) {
        return state.classes.end();
    }
    if (IsAtomName(name)) {
        auto found = state.classes.find(AtomOf(name));
        return found != state.classes.end() && found->second.module == module ? found : state.classes.end();
    }
    for (auto it = state.classes.begin(); it != state.classes.end(); ++it) {
        if (it->second.module == module && SameClassName(it->second.name, name)) {
            return it;
        }
    }
    return state.classes.end();
}

// Atoms of window classes live in 0xC000..0xFFFF and are reused once their class is gone, as on Windows.
bool TakeAtom(PlatformState& state, ATOM& atom) {
    // Tries each of the 0x4000 atoms at most once, starting at nextAtom and wrapping from 0xFFFF
    // to 0xC000. A false result therefore means every atom belongs to a live class. nextAtom moves
    // past every candidate tried. For example, with nextAtom at 0xFFFF and that atom free, 0xFFFF
    // is returned and nextAtom becomes 0xC000.
    constexpr int kAtomRange = 0x4000;
    for (int tried = 0; tried < kAtomRange; ++tried) {
        const ATOM candidate = state.nextAtom;
        state.nextAtom = candidate == 0xFFFF ? ATOM{0xC000} : static_cast<ATOM>(candidate + 1);
        if (state.classes.count(candidate) == 0) {
            atom = candidate;
            return true;
        }
    }
    return false;
}

bool IsSystemCursor(uintptr_t id) {
    // IDC_ARROW .. IDC_HELP, the cursors every Windows system provides.
    return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651);
}

} // namespace

// Each entry point starts with EnterCall; when it reports true, the call fails with the error
// shown there. Only a null module name succeeds, giving the executable's handle, and any name
// fails with kErrorModuleNotFound.
TARNVELL_WIN32_API HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (EnterCall(CallId::GetModuleHandleA)) {
        return FailWith<HMODULE>(kErrorModuleNotFound, nullptr);
    }
    if (moduleName != nullptr) {
        return FailWith<HMODULE>(kErrorModuleNotFound, nullptr);
    }
    return ExecutableModule();
}

TARNVELL_WIN32_API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
    if (EnterCall(CallId::LoadCursorA)) {
        return FailWith<HCURSOR>(kErrorResourceNameNotFound, nullptr);
    }
    const uintptr_t id = reinterpret_cast<uintptr_t>(cursorName);
    // Only system cursors are offered: the instance must be null and the id must pass
    // IsSystemCursor. No record is kept; the handle's key is the id offset by 0x10000, so the same
    // id always yields the same HCURSOR.
    if (instance != nullptr || !IsSystemCursor(id)) {
        return FailWith<HCURSOR>(kErrorResourceNameNotFound, nullptr);
    }
    return FromKey<HCURSOR>(0x10000u + id);
}

// Stock objects are computed, not stored. Each accepted index gets its own key, 0x10 apart: index
// 4 gives 0x00900040. A rejected index returns null without setting a thread error.
TARNVELL_WIN32_API HGDIOBJ GetStockObject(int object) {
    if (EnterCall(CallId::GetStockObject)) {
        return FailWith<HGDIOBJ>(ERROR_INVALID_PARAMETER, nullptr);
    }
    // WHITE_BRUSH (0) .. DC_PEN (19); 9 was never assigned.
    if (object < 0 || object > 19 || object == 9) {
        return nullptr;
    }
    return FromKey<HGDIOBJ>(0x00900000u + static_cast<uintptr_t>(object) * 0x10u);
}

TARNVELL_WIN32_API LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) {
    // Every message is answered with 0, and no record changes.
    EnterCall(CallId::DefWindowProcA);
    return 0;
}

TARNVELL_WIN32_API DWORD GetLastError(void) {
    // GetLastError and SetLastError ignore EnterCall's result, so they always reach the per-thread
    // error that FailWith writes.
    EnterCall(CallId::GetLastError);
    return ThreadError();
}

TARNVELL_WIN32_API void SetLastError(DWORD error) {
    EnterCall(CallId::SetLastError);
    SetThreadError(error);
}

// The structure is validated before the lock is taken. cbSize must match exactly, and the name
// must be a real, non-empty string of at most kMaxClassNameLength bytes; registering by atom is
// refused. Under the mutex, a class of the same name in any case within the same module fails with
// ERROR_CLASS_ALREADY_EXISTS. Otherwise TakeAtom picks the atom that keys the new record. Only the
// name, module and procedure are kept; the other WNDCLASSEXA fields are dropped.
TARNVELL_WIN32_API ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (EnterCall(CallId::RegisterClassExA)) {
        return FailWith<ATOM>(ERROR_NOT_ENOUGH_MEMORY, 0);
    }
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA) ||
        windowClass->lpfnWndProc == nullptr || windowClass->cbClsExtra < 0 || windowClass->cbWndExtra < 0 ||
        windowClass->lpszClassName == nullptr || IsAtomName(windowClass->lpszClassName) ||
        windowClass->lpszClassName[0] == '\0' ||
        std::strlen(windowClass->lpszClassName) > kMaxClassNameLength) {
        return FailWith<ATOM>(ERROR_INVALID_PARAMETER, 0);
    }
    HINSTANCE module = nullptr;
    if (!ResolveModule(windowClass->hInstance, module)) {
        return FailWith<ATOM>(ERROR_INVALID_HANDLE, 0);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (FindClass(state, windowClass->lpszClassName, module) != state.classes.end()) {
        return FailWith<ATOM>(ERROR_CLASS_ALREADY_EXISTS, 0);
    }
    ATOM atom = 0;
    if (!TakeAtom(state, atom)) {
        return FailWith<ATOM>(ERROR_NOT_ENOUGH_MEMORY, 0);
    }
    ClassRecord record;
    record.name = windowClass->lpszClassName;
    record.module = module;
    record.windowProcedure = windowClass->lpfnWndProc;
    state.classes.emplace(atom, std::move(record));
    return atom;
}

// A foreign instance is reported as a missing class. A class that any window still uses
// (windowCount above 0) is refused with ERROR_CLASS_HAS_WINDOWS.
TARNVELL_WIN32_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    if (EnterCall(CallId::UnregisterClassA)) {
        return FailWith<BOOL>(ERROR_CLASS_DOES_NOT_EXIST, kFalse);
    }
    HINSTANCE module = nullptr;
    if (!ResolveModule(instance, module)) {
        return FailWith<BOOL>(ERROR_CLASS_DOES_NOT_EXIST, kFalse);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = FindClass(state, className, module);
    if (found == state.classes.end()) {
        return FailWith<BOOL>(ERROR_CLASS_DOES_NOT_EXIST, kFalse);
    }
    if (found->second.windowCount > 0) {
        return FailWith<BOOL>(ERROR_CLASS_HAS_WINDOWS, kFalse);
    }
    state.classes.erase(found);
    return kTrue;
}

// Style, title, position, menu and creation data are ignored. A thread that ThisThreadHasEnded
// reports as ended gets ERROR_INVALID_OPERATION. The parent only has to exist and is not stored. A
// width or height of zero or less becomes 1, so a width of -5 gives 1.
TARNVELL_WIN32_API HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int width,
                                        int height, HWND parent, HMENU, HINSTANCE instance, LPVOID) {
    if (EnterCall(CallId::CreateWindowExA)) {
        return FailWith<HWND>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    if (ThisThreadHasEnded()) {
        return FailWith<HWND>(ERROR_INVALID_OPERATION, nullptr);
    }
    HINSTANCE module = nullptr;
    if (!ResolveModule(instance, module)) {
        return FailWith<HWND>(ERROR_CLASS_DOES_NOT_EXIST, nullptr);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (parent != nullptr && state.windows.count(Key(parent)) == 0) {
        return FailWith<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    }
    auto windowClass = FindClass(state, className, module);
    if (windowClass == state.classes.end()) {
        return FailWith<HWND>(ERROR_CLASS_DOES_NOT_EXIST, nullptr);
    }
    const uintptr_t key = NewHandleValue(state, HandleKind::Window);
    WindowRecord record;
    // The window keeps its class atom and creating thread. Raising windowCount keeps
    // UnregisterClassA from removing the class while this window lives.
    record.classAtom = windowClass->first;
    record.creator = ThisThreadNumber();
    record.width = width > 0 ? width : 1;
    record.height = height > 0 ? height : 1;
    state.windows.emplace(key, record);
    ++windowClass->second.windowCount;
    return FromKey<HWND>(key);
}

// Only the creating thread may destroy a window; any other thread gets ERROR_ACCESS_DENIED.
// Removal goes through DestroyWindowLocked, which is called with the mutex held.
TARNVELL_WIN32_API BOOL DestroyWindow(HWND window) {
    if (EnterCall(CallId::DestroyWindow)) {
        return FailWith<BOOL>(ERROR_ACCESS_DENIED, kFalse);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.windows.find(Key(window));
    if (found == state.windows.end()) {
        return FailWith<BOOL>(ERROR_INVALID_WINDOW_HANDLE, kFalse);
    }
    if (found->second.creator != ThisThreadNumber()) {
        return FailWith<BOOL>(ERROR_ACCESS_DENIED, kFalse);
    }
    DestroyWindowLocked(state, Key(window));
    return kTrue;
}

TARNVELL_WIN32_API BOOL IsWindow(HWND window) {
    // No error is set. A null or unknown handle gives FALSE.
    EnterCall(CallId::IsWindow);
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.windows.count(Key(window)) != 0 ? kTrue : kFalse;
}

// A null output fails with ERROR_INVALID_PARAMETER before any lookup. On success the output is
// zeroed except for cbSize, and gets the procedure, the resolved module and the caller's own
// className pointer.
TARNVELL_WIN32_API BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* windowClass) {
    if (EnterCall(CallId::GetClassInfoExA)) {
        return FailWith<BOOL>(ERROR_CLASS_DOES_NOT_EXIST, kFalse);
    }
    if (windowClass == nullptr) {
        return FailWith<BOOL>(ERROR_INVALID_PARAMETER, kFalse);
    }
    HINSTANCE module = nullptr;
    if (!ResolveModule(instance, module)) {
        return FailWith<BOOL>(ERROR_CLASS_DOES_NOT_EXIST, kFalse);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = FindClass(state, className, module);
    if (found == state.classes.end()) {
        return FailWith<BOOL>(ERROR_CLASS_DOES_NOT_EXIST, kFalse);
    }
    // Only what the stand-in records; the caller's size and name pointer are kept, as on Windows.
    const UINT size = windowClass->cbSize;
    *windowClass = WNDCLASSEXA{};
    windowClass->cbSize = size;
    windowClass->lpfnWndProc = found->second.windowProcedure;
    windowClass->hInstance = module;
    windowClass->lpszClassName = className;
    // Windows answers with the class atom, which is never zero.
    return static_cast<BOOL>(found->first);
}

// Only a top-level search by class is served: parent, childAfter and window name must be null, and
// a class name is required. The class is looked for only among the executable's classes. The first
// window of that class met while walking state.windows is returned; if there is none,
// kErrorFileNotFound is set.
TARNVELL_WIN32_API HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
    if (EnterCall(CallId::FindWindowExA)) {
        return FailWith<HWND>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    if (parent != nullptr || childAfter != nullptr || windowName != nullptr || className == nullptr) {
        return FailWith<HWND>(ERROR_INVALID_PARAMETER, nullptr);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto windowClass = FindClass(state, className, ExecutableModule());
    if (windowClass != state.classes.end()) {
        for (const auto& [key, window] : state.windows) {
            if (window.classAtom == windowClass->first) {
                return FromKey<HWND>(key);
            }
        }
    }
    return FailWith<HWND>(kErrorFileNotFound, nullptr);
}

// Each window holds at most one device context. The first GetDC makes it, reusing a handle value
// from freeDeviceContexts before minting a new one. Later calls return that same HDC until
// ReleaseDC. The screen's device context is not offered.
TARNVELL_WIN32_API HDC GetDC(HWND window) {
    if (EnterCall(CallId::GetDC)) {
        return FailWith<HDC>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // There is no screen to draw on, so the null window's (screen) device context is not offered.
    auto found = state.windows.find(Key(window));
    if (found == state.windows.end()) {
        return FailWith<HDC>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    }
    if (found->second.deviceContext == nullptr) {
        uintptr_t key = 0;
        if (!state.freeDeviceContexts.empty()) {
            key = Key(state.freeDeviceContexts.back());
            state.freeDeviceContexts.pop_back();
        } else {
            key = NewHandleValue(state, HandleKind::DeviceContext);
        }
        // The record names its window, so ReleaseDC and the pixel-format calls can reach the
        // window from the HDC alone.
        state.deviceContexts.emplace(key, DeviceContextRecord{window});
        found->second.deviceContext = FromKey<HDC>(key);
    }
    return found->second.deviceContext;
}

// The window argument is ignored. After release, the owner's slot is cleared so its next GetDC
// makes a fresh record. The freed value may be handed out by a later GetDC, even to another
// window. Success returns 1; an unknown HDC gives 0 with kErrorDcNotFound.
TARNVELL_WIN32_API int ReleaseDC(HWND, HDC deviceContext) {
    if (EnterCall(CallId::ReleaseDC)) {
        return FailWith<int>(kErrorDcNotFound, 0);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Windows goes by the device context alone: whichever window holds it now gives it back.
    auto found = state.deviceContexts.find(Key(deviceContext));
    if (found == state.deviceContexts.end()) {
        return FailWith<int>(kErrorDcNotFound, 0);
    }
    auto owner = state.windows.find(Key(found->second.window));
    if (owner != state.windows.end()) {
        owner->second.deviceContext = nullptr;
    }
    state.deviceContexts.erase(found);
    state.freeDeviceContexts.push_back(deviceContext);
    return 1;
}

// The HDC must be live. The matching itself is ChooseClosestPixelFormat's, and its 0 means that no
// format fits.
TARNVELL_WIN32_API int ChoosePixelFormat(HDC deviceContext, const PIXELFORMATDESCRIPTOR* descriptor) {
    if (EnterCall(CallId::ChoosePixelFormat)) {
        return FailWith<int>(ERROR_INVALID_PIXEL_FORMAT, 0);
    }
    if (descriptor == nullptr) {
        return FailWith<int>(ERROR_INVALID_PARAMETER, 0);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.deviceContexts.count(Key(deviceContext)) == 0) {
        return FailWith<int>(ERROR_INVALID_HANDLE, 0);
    }
    const int format = ChooseClosestPixelFormat(*descriptor);
    if (format == 0) {
        return FailWith<int>(ERROR_INVALID_PIXEL_FORMAT, 0);
    }
    return format;
}

// The descriptor argument is ignored. The format must pass IsPixelFormat and is stored on the
// window, not the device context. It therefore outlives ReleaseDC, and a second call fails even
// when it repeats the same format.
TARNVELL_WIN32_API BOOL SetPixelFormat(HDC deviceContext, int format, const PIXELFORMATDESCRIPTOR*) {
    if (EnterCall(CallId::SetPixelFormat)) {
        return FailWith<BOOL>(ERROR_INVALID_PIXEL_FORMAT, kFalse);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.deviceContexts.find(Key(deviceContext));
    if (found == state.deviceContexts.end()) {
        return FailWith<BOOL>(ERROR_INVALID_HANDLE, kFalse);
    }
    if (!IsPixelFormat(format)) {
        return FailWith<BOOL>(ERROR_INVALID_PIXEL_FORMAT, kFalse);
    }
    WindowRecord& window = state.windows.at(Key(found->second.window));
    // A window's pixel format is set once for its life.
    if (window.pixelFormat != 0) {
        return FailWith<BOOL>(ERROR_INVALID_PIXEL_FORMAT, kFalse);
    }
    window.pixelFormat = format;
    return kTrue;
}

TARNVELL_WIN32_API int GetPixelFormat(HDC deviceContext) {
    if (EnterCall(CallId::GetPixelFormat)) {
        return FailWith<int>(ERROR_INVALID_PIXEL_FORMAT, 0);
    }
    PlatformState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.deviceContexts.find(Key(deviceContext));
    if (found == state.deviceContexts.end()) {
        return FailWith<int>(ERROR_INVALID_HANDLE, 0);
    }
    // A stored 0 means the window's format was never set, and this is reported as
    // ERROR_INVALID_PIXEL_FORMAT.
    const int format = state.windows.at(Key(found->second.window)).pixelFormat;
    if (format == 0) {
        return FailWith<int>(ERROR_INVALID_PIXEL_FORMAT, 0);
    }
    return format;
}
