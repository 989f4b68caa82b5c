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
        // A context belongs to the process, not to the thread that made it or to its window: it lives until
        // deleted, so its handle cannot have been given to another, and any thread may delete it while it
        // is current nowhere else. Ours is current only during one of our commands on its own thread, so
        // once its thread ended it is current nowhere. Released only where it is current, so that
        // whatever else is current here (the host's context) stays so.
        if (wglGetCurrentContext() == holder.glContext) {
            wglMakeCurrent(nullptr, nullptr);
        }
        wglDeleteContext(holder.glContext);
        holder.glContext = nullptr;
    }
    if (holder.window != nullptr && holder.windowKeeper) {
        // The device context, the window and the class go together, on the thread allowed to release
        // them.
        holder.windowKeeper->Release(holder.window, holder.deviceContext, holder.windowClassName);
    } else if (!holder.windowClassName.empty()) {
        // A start that failed before its window was made: no window of the class exists.
        UnregisterClassA(holder.windowClassName.c_str(), nullptr);
    }
    holder.window = nullptr;
    holder.deviceContext = nullptr;
    holder.windowClassName.clear();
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
    if (glContext != nullptr && deviceContext != nullptr) {
        WithHolderDeviceContext(*this, [this, &ownContextCurrent] {
            ownContextCurrent = wglMakeCurrent(deviceContext, glContext) != 0;
        });
    }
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
    bool current = false;
    // A window that someone else destroyed took its device context along, and the platform may have
    // handed both handles to other windows since.
    const bool windowLives = WithHolderDeviceContext(
        *this, [this, &current] { current = window != nullptr && wglMakeCurrent(deviceContext, glContext); });
    if (!windowLives || window == nullptr) {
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
