// The context holders, entering a render context, and putting the host's context back.
#include <glbinding/gl/functions.h>

#include "opengl/gl_base.h"
#include "opengl/holder_release.h"
#include "opengl/layer_binding.h"
#include "opengl/process_ending.h"
#include "opengl/window_keeper.h"

namespace TarnvellGL {

TarnvellGL_EffectCommonData::TarnvellGL_EffectCommonData()
    : started(false), window(nullptr), deviceContext(nullptr), glContext(nullptr) {}

TarnvellGL_EffectCommonData::~TarnvellGL_EffectCommonData() {
    if (!ProcessIsEnding()) {
        ReleaseHolderPlatformObjects(*this);
    }
}

void ReleaseHolderPlatformObjects(TarnvellGL_EffectCommonData& holder) noexcept {
    if (holder.glContext != nullptr) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(holder.glContext);
        holder.glContext = nullptr;
    }
    if (holder.deviceContext != nullptr) {
        // A window gone with its thread took its device context along.
        WithHolderDeviceContext(holder, [&holder] { ReleaseDC(holder.window, holder.deviceContext); });
        holder.deviceContext = nullptr;
    }
    bool classLeftToKeeper = false;
    if (holder.window != nullptr) {
        if (DestroyWindow(holder.window)) {
            if (holder.windowKeeper) {
                holder.windowKeeper->Forget(holder.window);
            }
        } else if (holder.windowKeeper) {
            // Most likely let go on a thread other than the one that made the window: only that thread
            // can destroy it, and the class can go only after the window.
            holder.windowKeeper->HandOver(holder.window, holder.windowClassName);
            classLeftToKeeper = true;
        }
        holder.window = nullptr;
    }
    if (!classLeftToKeeper) {
        // Also with an empty name (a holder never started); that call simply fails.
        UnregisterClassA(holder.windowClassName.c_str(), nullptr);
    }
    holder.windowKeeper.reset();
}

TarnvellGL_EffectRenderData::TarnvellGL_EffectRenderData()
    : framebuffers{0, 0, 0}, width(0), height(0), channelProgram(0), blurXProgram(0),
      blurYProgram(0), colourTextures{0, 0, 0}, quadVertexArray(0), quadVertexBuffer(0), targetCount(3) {}

TarnvellGL_EffectRenderData::~TarnvellGL_EffectRenderData() {
    if (ProcessIsEnding()) {
        return;
    }
    bool ownContextCurrent = false;
    WithHolderDeviceContext(*this, [this, &ownContextCurrent] {
        ownContextCurrent = wglMakeCurrent(deviceContext, glContext) && glContext != nullptr;
    });
    try {
        // Only with the holder's own context current: if it could not be made current (or was not tried:
        // its thread ended and took the window and its device context with it), the names below would hit
        // whatever context is current here, possibly the host's, and with none current glbinding would be
        // selected without a context. Deleting the context then frees only its own framebuffers and
        // vertex array; the textures, programs and buffer live in the namespace it shares with the
        // process-wide context until that context is deleted at set-down.
        if (ownContextCurrent) {
            UseLayerBinding();
            for (int32_t i = 0; i < targetCount; ++i) {
                if (colourTextures[i] != 0) {
                    gl::glDeleteTextures(1, &colourTextures[i]);
                }
                if (framebuffers[i] != 0) {
                    gl::glDeleteFramebuffers(1, &framebuffers[i]);
                }
            }
            for (gl::GLuint program : {channelProgram, blurXProgram, blurYProgram}) {
                if (program != 0) {
                    gl::glDeleteProgram(program);
                }
            }
            // The quad's buffer goes with its vertex array: both are made together.
            if (quadVertexArray != 0) {
                gl::glDeleteBuffers(1, &quadVertexBuffer);
                gl::glDeleteVertexArrays(1, &quadVertexArray);
            }
        }
    } catch (...) {
        // Release paths never throw; the base part still releases the context and the window.
    }
}

ContextEntry TarnvellGL_EffectRenderData::EnterRenderContext() {
    // Renders may run on any fiber of the thread; the keeper must hear of the thread's end on this one.
    WindowKeeper::ForCallingThread();
    bool windowExists = false;
    bool current = false;
    WithHolderDeviceContext(*this, [this, &windowExists, &current] {
        // A window that its thread destroyed without the keeper took its device context along, and the
        // platform may have handed that handle to another window since.
        windowExists = window != nullptr && IsWindow(window);
        current = windowExists && wglMakeCurrent(deviceContext, glContext);
    });
    if (!windowExists) {
        if (windowKeeper) {
            windowKeeper->Forget(window);
        }
        return ContextEntry::WindowGone;
    }
    if (!current) {
        return ContextEntry::Refused;
    }
    UseLayerBinding();
    return ContextEntry::Entered;
}

void ShutdownHook(TarnvellGL_EffectCommonData* /*commonData*/) {}

SavedGLContext::SavedGLContext() : hostDeviceContext(nullptr), hostGLContext(nullptr) {
    hostGLContext = wglGetCurrentContext();
    hostDeviceContext = wglGetCurrentDC();
}

SavedGLContext::~SavedGLContext() {
    if (wglGetCurrentContext() == hostGLContext && wglGetCurrentDC() == hostDeviceContext) {
        return;
    }
    // glbinding is not told: no OpenGL call follows on this thread before the next make-current of ours,
    // which tells it again.
    wglMakeCurrent(hostDeviceContext, hostGLContext);
}

} // namespace TarnvellGL
