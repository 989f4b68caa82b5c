// The OpenGL rendering layer: the fault it throws, its diagnostics, the off-screen context holders,
// context start-up, render targets and shader programs.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <glbinding/gl/types.h>

#include "platform/win32.h"

namespace gl {
enum class GLextension : int;
}

namespace TarnvellGL {

class WindowKeeper;

// ---- Fault and diagnostics ------------------------------------------------------------------------

enum TarnvellGL_FaultCode : int32_t {
    FaultNone = 0,
    FaultOsCall = 1,
    FaultOsUnload = 2,
    FaultResourceLoad = 3,
    FaultResourceUnload = 4,
    FaultExtensionMissing = 5,
    FaultShader = 6,
    FaultUnknown = 7,
};

// Thrown by value; holds nothing but the code.
class TarnvellGL_Fault {
  public:
    explicit TarnvellGL_Fault(int32_t code) : faultCode(code) {}
    int32_t faultCode;
};

std::string FaultText(int32_t faultCode);

// Status of the framebuffer bound to GL_FRAMEBUFFER in the current context: "OK" when complete.
std::string FramebufferStatusText();

// What a drain found. After GL_OUT_OF_MEMORY OpenGL leaves the object it could not allocate empty, and a
// caller whose result depends on that object must not report success.
struct DrainedGLErrors {
    bool any = false;
    bool outOfMemory = false;
};

// Prints every pending OpenGL error of the current context, one line each; never throws.
DrainedGLErrors DrainGLErrors(const char* sourcePath, int32_t line);

// The path of the layer's chief source file (gl_base.cpp) as the build records it; the program build's
// error drain names it.
extern const char* const kGlBaseSourcePath;

// ---- Context holders ------------------------------------------------------------------------------

struct TarnvellGL_EffectCommonData {
    TarnvellGL_EffectCommonData();
    virtual ~TarnvellGL_EffectCommonData();
    TarnvellGL_EffectCommonData(const TarnvellGL_EffectCommonData&) = delete;
    TarnvellGL_EffectCommonData& operator=(const TarnvellGL_EffectCommonData&) = delete;

    // Starts the holder on the calling thread: hidden window, device context, a context (sharing
    // objects with shareFrom's when given), glbinding bound, start-up report. Throws fault 1.
    void OpenHiddenContext(const TarnvellGL_EffectCommonData* shareFrom);

    bool started;
    std::set<gl::GLextension> extensions;
    HWND window;
    HDC deviceContext;
    HGLRC glContext;
    std::string windowClassName;
    // The keeper of the thread that made `window`: it destroys the window when this holder is let go on
    // another thread, where the platform refuses to.
    std::shared_ptr<WindowKeeper> windowKeeper;
};

// What entering a render context came to.
enum class ContextEntry {
    Entered,    // the holder's context is current on the calling thread and glbinding uses it
    Refused,    // the platform did not make it current
    WindowGone, // the holder's hidden window no longer exists, so its context can never be entered again
};

struct TarnvellGL_EffectRenderData : TarnvellGL_EffectCommonData {
    TarnvellGL_EffectRenderData();
    ~TarnvellGL_EffectRenderData() override;

    // Makes the holder's context current on the calling thread and tells glbinding. Unless it answers
    // Entered, glbinding is not told and no OpenGL call may follow: on Windows a failed make-current
    // leaves no context current, and under Wine the one that was current stays so.
    ContextEntry EnterRenderContext();

    gl::GLuint framebuffers[3];
    uint16_t width;
    uint16_t height;
    gl::GLuint channelProgram;
    gl::GLuint blurXProgram;
    gl::GLuint blurYProgram;
    gl::GLuint colourTextures[3];
    gl::GLuint quadVertexArray;
    gl::GLuint quadVertexBuffer;
    int32_t targetCount;
};

// Called by global set-down just before the process-wide holder is let go; does nothing.
void ShutdownHook(TarnvellGL_EffectCommonData* commonData);

// Captures the calling thread's current context and device context; puts them back when it ends.
struct SavedGLContext {
    SavedGLContext();
    ~SavedGLContext();
    SavedGLContext(const SavedGLContext&) = delete;
    SavedGLContext& operator=(const SavedGLContext&) = delete;

    HDC hostDeviceContext;
    HGLRC hostGLContext;
};

// ---- Context start-up -----------------------------------------------------------------------------

HWND MakeHiddenWindow(std::string& windowClassName);
HGLRC MakeContextOnDC(HDC deviceContext, HGLRC shareContext);
void BindLoaderAndLogInfo();

// ---- Render targets and shader programs -----------------------------------------------------------

void RebuildRenderTargets(TarnvellGL_EffectRenderData& renderData, uint16_t width, uint16_t height);
void BuildProgramFromSource(gl::GLuint& program, const char* vertexSource, const char* fragmentSource);

// Not called by the effect.
void BindSamplerTexture(gl::GLuint program, gl::GLuint texture, const std::string& uniformName);
gl::GLuint BuildProgramFromFiles(const std::string& vertexPath, const std::string& fragmentPath);
void ReloadProgramFromFolder(TarnvellGL_EffectRenderData& renderData);
char* ReadWholeTextFile(const std::string& path);

} // namespace TarnvellGL
