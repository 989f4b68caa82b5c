// Definitions of the effect's process-wide state. Keep them in this one file and in this order: at load the
// map is made, then the mutex, then the process-wide holder; at unload they go in the reverse order, so
// the process-wide holder is released first and any render-thread holder still registered last.
#include "effect/effect_state.h"

std::map<int32_t, std::shared_ptr<TarnvellGL::TarnvellGL_EffectRenderData>> gRenderContexts;
std::recursive_mutex gRenderContextMutex;
std::shared_ptr<TarnvellGL::TarnvellGL_EffectCommonData> gCommonData;

std::atomic<int32_t> gRenderThreadCounter{0};
thread_local int32_t tRenderThreadNumber = kNoRenderThreadNumber;
