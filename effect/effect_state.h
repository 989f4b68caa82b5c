// The effect's process-wide state: the process-wide context holder, the registry of per-thread render
// contexts with its lock and numbering, and each thread's own registry number. All of it is defined in
// effect_state.cpp, in one translation unit, so that the order of construction at load (map, mutex,
// process-wide holder) and of destruction at unload (the reverse) is fixed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "opengl/gl_base.h"

// The process-wide holder: the share source of every render-thread context. Written only by global
// set-up and set-down; smart render reads it, without a reference of its own, to start a thread's context.
extern std::shared_ptr<TarnvellGL::TarnvellGL_EffectCommonData> gCommonData;

// One render-thread holder per thread that has asked for one since load or the last global set-down,
// keyed by the thread's number. Every access goes through gRenderContextMutex.
extern std::map<int32_t, std::shared_ptr<TarnvellGL::TarnvellGL_EffectRenderData>> gRenderContexts;
extern std::recursive_mutex gRenderContextMutex;

// The next render-thread number to hand out; only ever increased, never reset while loaded.
extern std::atomic<int32_t> gRenderThreadCounter;

// The calling thread's key in gRenderContexts; -1 until its first request for a render context.
constexpr int32_t kNoRenderThreadNumber = -1;
extern thread_local int32_t tRenderThreadNumber;

// As the module unloads without a global set-down: releases the render-thread holders and then the
// process-wide one, as set-down does, with the unloading thread's current context put back afterwards,
// then whatever the window keepers still hold. Nothing at all while the process ends. Never throws.
void ReleaseEffectStateAtUnload() noexcept;
