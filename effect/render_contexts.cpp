// The registry of per-thread render contexts. The lock is held only for the lookup and, on a thread's
// first call, for making and registering an unstarted holder; the costly start and every destruction
// happen outside it.
#include "effect/render_contexts.h"

#include <new>

#include "effect/effect_state.h"

using TarnvellGL::TarnvellGL_EffectRenderData;

namespace {

std::shared_ptr<TarnvellGL_EffectRenderData> MakeUnstartedHolder() {
    return std::shared_ptr<TarnvellGL_EffectRenderData>(new TarnvellGL_EffectRenderData());
}

} // namespace

std::shared_ptr<TarnvellGL_EffectRenderData> GetRenderContextForThread() {
    return GetRenderContextForThread(&MakeUnstartedHolder);
}

std::shared_ptr<TarnvellGL_EffectRenderData> GetRenderContextForThread(RenderDataFactory makeHolder) {
    std::lock_guard<std::recursive_mutex> lock(gRenderContextMutex);

    if (tRenderThreadNumber == kNoRenderThreadNumber) {
        // Set before anything that can fail, so a failed first call never costs the thread a second number.
        tRenderThreadNumber = gRenderThreadCounter.fetch_add(1);
    } else {
        auto entry = gRenderContexts.find(tRenderThreadNumber);
        if (entry != gRenderContexts.end()) {
            return entry->second;
        }
        // Registry emptied since this thread's last call, or its first call failed: register anew below.
    }

    std::shared_ptr<TarnvellGL_EffectRenderData> holder = makeHolder();
    if (!holder) {
        throw std::bad_alloc();
    }
    gRenderContexts[tRenderThreadNumber] = holder;
    return holder;
}

void ForgetRenderContextForThread(const std::shared_ptr<TarnvellGL_EffectRenderData>& holder) {
    std::lock_guard<std::recursive_mutex> lock(gRenderContextMutex);
    auto entry = gRenderContexts.find(tRenderThreadNumber);
    if (entry != gRenderContexts.end() && entry->second == holder) {
        gRenderContexts.erase(entry);
    }
}

void EmptyRenderContextRegistry() {
    std::map<int32_t, std::shared_ptr<TarnvellGL_EffectRenderData>> released;
    {
        std::lock_guard<std::recursive_mutex> lock(gRenderContextMutex);
        released.swap(gRenderContexts);
    }
    // `released` goes out of scope here: each holder no render still holds is destroyed on this thread,
    // making its own context current to delete its objects, with the lock already given back.
}
