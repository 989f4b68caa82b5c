// The Win32 windowing, GDI and WGL calls that the OpenGL layer makes, declared with the platform's names
// and calling shapes. On this system they are served by our own library over EGL (Mesa's surfaceless
// platform), which keeps the Windows rules the layer relies on: one current context and device context
// per thread, window class names unique per module until unregistered, windows destroyed only by the
// thread that made them, and handles that fail the call when stale or foreign instead of crashing.
#pragma once

#include <cstdint>

#define TARNVELL_WIN32_API extern "C" __attribute__((visibility("default")))

typedef int BOOL;
typedef unsigned int UINT;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint16_t ATOM;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef const char* LPCSTR;
typedef void* LPVOID;

// Opaque handles: never dereferenced by callers, checked by the library on every call.
typedef struct HWND__* HWND;
typedef struct HDC__* HDC;
typedef struct HGLRC__* HGLRC;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HICON__* HICON;
typedef struct HCURSOR__* HCURSOR;
typedef struct HBRUSH__* HBRUSH;
typedef struct HMENU__* HMENU;
typedef void* HGDIOBJ;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef intptr_t (*PROC)();

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the descriptor is 40 bytes");

// Class styles, window styles, stock objects and resources.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr int BLACK_BRUSH = 4;
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// Pixel format flags and types.
constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
constexpr BYTE PFD_TYPE_RGBA = 0;
constexpr BYTE PFD_MAIN_PLANE = 0;

// WGL_ARB_create_context attributes.
constexpr int WGL_CONTEXT_MAJOR_VERSION_ARB = 0x2091;
constexpr int WGL_CONTEXT_MINOR_VERSION_ARB = 0x2092;
constexpr int WGL_CONTEXT_FLAGS_ARB = 0x2094;
constexpr int WGL_CONTEXT_PROFILE_MASK_ARB = 0x9126;
constexpr int WGL_CONTEXT_CORE_PROFILE_BIT_ARB = 0x00000001;
constexpr int WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB = 0x00000002;
constexpr int WGL_CONTEXT_LAYER_PLANE_ARB = 0x2093;
constexpr int WGL_CONTEXT_DEBUG_BIT_ARB = 0x00000001;
constexpr int WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB = 0x00000002;

// Extension entry points fetched with wglGetProcAddress.
typedef const char* (*PFNWGLGETEXTENSIONSSTRINGARBPROC)(HDC hdc);
typedef HGLRC (*PFNWGLCREATECONTEXTATTRIBSARBPROC)(HDC hdc, HGLRC shareContext, const int* attribList);

// Errors that GetLastError reports after a failed call.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_OPERATION = 4317;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_INVALID_VERSION_ARB = 0x2095;
constexpr DWORD ERROR_INVALID_PROFILE_ARB = 0x2096;

// Modules, resources and messages.
TARNVELL_WIN32_API HMODULE GetModuleHandleA(LPCSTR moduleName);
TARNVELL_WIN32_API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName);
TARNVELL_WIN32_API HGDIOBJ GetStockObject(int object);
TARNVELL_WIN32_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
TARNVELL_WIN32_API DWORD GetLastError(void);
TARNVELL_WIN32_API void SetLastError(DWORD error);

// Window classes and windows.
TARNVELL_WIN32_API ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
TARNVELL_WIN32_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
TARNVELL_WIN32_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                                        int x, int y, int width, int height, HWND parent, HMENU menu,
                                        HINSTANCE instance, LPVOID param);
TARNVELL_WIN32_API BOOL DestroyWindow(HWND window);
// Whether the handle names a window that exists (and has not been destroyed).
TARNVELL_WIN32_API BOOL IsWindow(HWND window);
// Fills in the class record of a registered class; fails with ERROR_CLASS_DOES_NOT_EXIST otherwise.
TARNVELL_WIN32_API BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* windowClass);
// The first top-level window of the executable's class `className`, or null (ERROR_FILE_NOT_FOUND). Only
// top-level windows exist here, and only the search by class from the first window is offered: `parent`,
// `childAfter` and `windowName` must be null.
TARNVELL_WIN32_API HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName);

// Device contexts and pixel formats.
TARNVELL_WIN32_API HDC GetDC(HWND window);
TARNVELL_WIN32_API int ReleaseDC(HWND window, HDC deviceContext);
TARNVELL_WIN32_API int ChoosePixelFormat(HDC deviceContext, const PIXELFORMATDESCRIPTOR* descriptor);
TARNVELL_WIN32_API BOOL SetPixelFormat(HDC deviceContext, int format,
                                       const PIXELFORMATDESCRIPTOR* descriptor);
TARNVELL_WIN32_API int GetPixelFormat(HDC deviceContext);

// WGL.
TARNVELL_WIN32_API HGLRC wglCreateContext(HDC deviceContext);
TARNVELL_WIN32_API BOOL wglDeleteContext(HGLRC context);
TARNVELL_WIN32_API BOOL wglMakeCurrent(HDC deviceContext, HGLRC context);
TARNVELL_WIN32_API HGLRC wglGetCurrentContext(void);
TARNVELL_WIN32_API HDC wglGetCurrentDC(void);
TARNVELL_WIN32_API PROC wglGetProcAddress(LPCSTR name);
TARNVELL_WIN32_API BOOL wglShareLists(HGLRC shareContext, HGLRC newContext);
