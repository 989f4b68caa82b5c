/*
 * Records the loaded module's context and window calls on Windows by rewriting its import address
 * table. Each Recording function calls the platform function through this file's own, unredirected
 * imports, then logs its name, handles and outcome through module_context_log.cpp.
 * StartModuleContextLog finds the module by file name among those already loaded and points eight
 * of its import slots at these recorders. A new load of the module comes with fresh slots, so it
 * must be called again after each load.
 */
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "module_context_log.h"

namespace {

HGLRC WINAPI RecordingCreateContext(HDC deviceContext) {
    // The context is recorded after the call, so a failed creation is logged as a null handle.
    const HGLRC context = wglCreateContext(deviceContext);
    test_support::RecordCreatedContext(context);
    return context;
}

template <typename Handle> uintptr_t Value(Handle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

BOOL WINAPI RecordingDeleteContext(HGLRC context) {
    // Logged before the platform call, so the context appears in DeletedContexts even if its
    // deletion fails.
    test_support::RecordDeletedContext(context);
    test_support::RecordReleaseCall("wglDeleteContext");
    const BOOL result = wglDeleteContext(context);
    test_support::RecordModuleCall({"wglDeleteContext", 0, 0, Value(context), "", result != 0});
    return result;
}

BOOL WINAPI RecordingMakeCurrent(HDC deviceContext, HGLRC context) {
    test_support::RecordReleaseCall("wglMakeCurrent");
    // When RefuseMakeCurrent refuses, the platform is never reached, yet the attempt is still
    // logged by both recorders, with succeeded false.
    const BOOL result =
        test_support::RefuseMakeCurrent(context) ? FALSE : wglMakeCurrent(deviceContext, context);
    test_support::RecordModuleCall(
        {"wglMakeCurrent", 0, Value(deviceContext), Value(context), "", result != 0});
    return result;
}

PROC WINAPI RecordingGetProcAddress(LPCSTR name) {
    // Counted before forwarding, against whatever context is current on this thread at the time of
    // the look-up.
    test_support::RecordLookup();
    return wglGetProcAddress(name);
}

HDC WINAPI RecordingGetDC(HWND window) {
    const HDC deviceContext = GetDC(window);
    test_support::RecordModuleCall(
        {"GetDC", Value(window), Value(deviceContext), 0, "", deviceContext != nullptr});
    return deviceContext;
}

int WINAPI RecordingReleaseDC(HWND window, HDC deviceContext) {
    test_support::RecordReleaseCall("ReleaseDC");
    const int result = ReleaseDC(window, deviceContext);
    test_support::RecordModuleCall({"ReleaseDC", Value(window), Value(deviceContext), 0, "", result != 0});
    return result;
}

BOOL WINAPI RecordingDestroyWindow(HWND window) {
    test_support::RecordReleaseCall("DestroyWindow");
    const BOOL result = DestroyWindow(window);
    test_support::RecordModuleCall({"DestroyWindow", Value(window), 0, 0, "", result != 0});
    return result;
}

BOOL WINAPI RecordingUnregisterClassA(LPCSTR className, HINSTANCE instance) {
    test_support::RecordReleaseCall("UnregisterClassA");
    const BOOL result = UnregisterClassA(className, instance);
    test_support::RecordModuleCall(
        {"UnregisterClassA", 0, 0, 0, className != nullptr ? className : "", result != 0});
    return result;
}

// Points the module's import slot for `library`'s function `name` at `replacement`. A loaded module
// calls each imported function through its slot, so its later calls reach the replacement.
void RedirectImport(HMODULE module, const char* libraryName, const char* name, void* replacement) {
    // Goes from the DOS header through e_lfanew to the NT headers, then to the import directory,
    // whose list of descriptors ends at an entry with Name 0.
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        // Library names are compared without regard to case, so the table may spell a library in
        // any case.
        if (_stricmp(reinterpret_cast<const char*>(base + library->Name), libraryName) != 0) {
            continue;
        }
        // OriginalFirstThunk lists the imported names and FirstThunk the slots the loader filled.
        // The two run in step, so the same position pairs a name with its slot.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + library->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // A function imported by ordinal has no name to compare, so it is passed over.
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) {
                continue;
            }
            // The slot may lie in read-only memory, so write access is granted for just this slot
            // and the old protection is put back afterwards.
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            slots->u1.Function = reinterpret_cast<ULONGLONG>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            // Only the first matching slot is rewritten.
            return;
        }
    }
    // Reached when no descriptor of that library names the function, including when the module
    // does not import the library at all.
    throw std::runtime_error(std::string("the module does not import ") + name + " from " + libraryName);
}

} // namespace

namespace test_support {

void StartModuleContextLog(const std::string& modulePath) {
    const std::string fileName = std::filesystem::path(modulePath).filename().string();
    // GetModuleHandleA only finds a module that is already loaded and matches it by file name, so
    // the directories in modulePath play no part.
    const HMODULE module = GetModuleHandleA(fileName.c_str());
    if (module == nullptr) {
        throw std::runtime_error(fileName + " is not loaded");
    }
    const struct {
        const char* library;
        const char* name;
        void* recorder;
    } redirects[] = {
        {"opengl32.dll", "wglCreateContext", reinterpret_cast<void*>(&RecordingCreateContext)},
        {"opengl32.dll", "wglDeleteContext", reinterpret_cast<void*>(&RecordingDeleteContext)},
        {"opengl32.dll", "wglMakeCurrent", reinterpret_cast<void*>(&RecordingMakeCurrent)},
        {"opengl32.dll", "wglGetProcAddress", reinterpret_cast<void*>(&RecordingGetProcAddress)},
        {"user32.dll", "GetDC", reinterpret_cast<void*>(&RecordingGetDC)},
        {"user32.dll", "ReleaseDC", reinterpret_cast<void*>(&RecordingReleaseDC)},
        {"user32.dll", "DestroyWindow", reinterpret_cast<void*>(&RecordingDestroyWindow)},
        {"user32.dll", "UnregisterClassA", reinterpret_cast<void*>(&RecordingUnregisterClassA)},
    };
    // Redirects run in table order. If one throws, the redirects made before it stay in place.
    for (const auto& redirect : redirects) {
        RedirectImport(module, redirect.library, redirect.name, redirect.recorder);
    }
}

} // namespace test_support
