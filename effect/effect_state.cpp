// Definitions of the effect's process-wide state. Keep them in this one file and in this order: at load the
// map is made, then the mutex, then the process-wide holder, then the release at unload; at unload they go
// in the reverse order, so the release at unload runs first, with everything it releases still there.
#include "effect/effect_state.h"

std::map<int32_t, std::shared_ptr<TarnvellGL::TarnvellGL_EffectRenderData>> gRenderContexts;
std::recursive_mutex gRenderContextMutex;
std::shared_ptr<TarnvellGL::TarnvellGL_EffectCommonData> gCommonData;

std::atomic<int32_t> gRenderThreadCounter{0};
thread_local int32_t tRenderThreadNumber = kNoRenderThreadNumber;

namespace {

// Defined last, so destroyed first at unload, while everything above still exists.
struct ReleaseAtUnload {
    ReleaseAtUnload() = default;
    ReleaseAtUnload(const ReleaseAtUnload&) = delete;
    ReleaseAtUnload& operator=(const ReleaseAtUnload&) = delete;
    ~ReleaseAtUnload() { ReleaseEffectStateAtUnload(); }
};
ReleaseAtUnload gReleaseAtUnload;

} // namespace
