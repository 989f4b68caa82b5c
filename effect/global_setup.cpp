// Global set-up and set-down: the effect's version and capabilities, the process-wide OpenGL context that
// every render-thread context shares objects with, and its release.
#include <memory>

#include "effect/effect_commands.h"
#include "effect/effect_state.h"
#include "effect/host_suite_cache.h"
#include "effect/render_contexts.h"
#include "opengl/gl_base.h"
#include "opengl/process_ending.h"
#include "opengl/window_keeper.h"

namespace {

// Version 2.1, fix release 0, stage 0, build 1, packed as the host expects; the property list carries the
// same word.
constexpr uint32_t kEffectVersionWord = 0x00108001;
// Deep-colour (16-bit) worlds, and ask the host for the update-parameter-interface command.
constexpr int32_t kEffectOutFlags = 0x06000000;
// Smart rendering, and 32-bit floating-point worlds.
constexpr int32_t kEffectOutFlags2 = 0x1400;

} // namespace

hostapi::HostError GlobalSetup(hostapi::HostInData* inData, hostapi::HostOutData* outData) {
    // Written before anything that can fail, so the host has them whatever happens next.
    outData->version = kEffectVersionWord;
    outData->outFlags = kEffectOutFlags;
    outData->outFlags2 = kEffectOutFlags2;

    try {
        // Both guards end inside the try: the host's context is back before any result is decided.
        TarnvellGL::SavedGLContext savedHostContext;
        HostSuites suites(inData->basicSuite);

        std::shared_ptr<TarnvellGL::TarnvellGL_EffectCommonData> commonData(
            new TarnvellGL::TarnvellGL_EffectCommonData());
        // A holder left by an earlier set-up is destroyed here, before the new one starts.
        gCommonData = std::move(commonData);
        gCommonData->OpenHiddenContext(nullptr);
    } catch (hostapi::HostError code) {
        return code;
    } catch (...) {
        return hostapi::kErrOutOfMemory;
    }
    return hostapi::kErrNone;
}

hostapi::HostError GlobalSetdown(hostapi::HostInData* inData, hostapi::HostOutData* outData) {
    try {
        TarnvellGL::SavedGLContext savedHostContext;

        EmptyRenderContextRegistry();
        TarnvellGL::ShutdownHook(gCommonData.get());
        gCommonData.reset();
        TarnvellGL::WindowKeeper::ReleaseClassesOfEndedThreads();

        // We never create sequence data; whatever the host hands in is released and forgotten.
        if (inData->sequenceData != nullptr) {
            inData->utils->disposeHandle(inData->sequenceData);
            outData->sequenceData = nullptr;
        }
    } catch (hostapi::HostError code) {
        return code;
    } catch (...) {
        return hostapi::kErrOutOfMemory;
    }
    return hostapi::kErrNone;
}

void ReleaseEffectStateAtUnload() noexcept {
    if (TarnvellGL::ProcessIsEnding()) {
        return;
    }
    try {
        bool holdersLeft = false;
        {
            std::lock_guard<std::recursive_mutex> lock(gRenderContextMutex);
            holdersLeft = gCommonData != nullptr || !gRenderContexts.empty();
        }
        // Without holders no platform call at all.
        if (holdersLeft) {
            // The host's context, current on the unloading thread, is current again when the unload ends.
            TarnvellGL::SavedGLContext savedHostContext;
            EmptyRenderContextRegistry();
            gCommonData.reset();
        }
    } catch (...) {
        // The registry's lock failed: the holders still registered go with the map's own destruction.
    }
    TarnvellGL::WindowKeeper::ModuleUnloading();
}
