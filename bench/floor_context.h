// The floor's own OpenGL 3.3 context, made the way the effect makes its render contexts (hidden window,
// legacy context, then a 3.3 one) through the same platform layer, but not shared with the effect's.
#pragma once

#include "platform/win32.h"

namespace tarnvell_bench {

class FloorGLContext {
  public:
    // Throws std::runtime_error naming the call that failed.
    FloorGLContext();
    ~FloorGLContext();
    FloorGLContext(const FloorGLContext&) = delete;
    FloorGLContext& operator=(const FloorGLContext&) = delete;

    // Makes the context current on the calling thread and points glbinding at it; Release undoes it.
    void MakeCurrent();
    void Release();

  private:
    void Destroy();

    HINSTANCE instance_ = nullptr;
    bool classRegistered_ = false;
    HWND window_ = nullptr;
    HDC deviceContext_ = nullptr;
    HGLRC context_ = nullptr;
};

// Makes the floor context current for a scope.
class CurrentFloorContext {
  public:
    explicit CurrentFloorContext(FloorGLContext& context) : context_(context) { context_.MakeCurrent(); }
    ~CurrentFloorContext() { context_.Release(); }
    CurrentFloorContext(const CurrentFloorContext&) = delete;
    CurrentFloorContext& operator=(const CurrentFloorContext&) = delete;

  private:
    FloorGLContext& context_;
};

} // namespace tarnvell_bench
