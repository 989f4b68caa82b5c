// The least work any GPU render of a frame must do, for comparison with the effect's whole render: upload
// one frame into a float texture, draw it once with a pass-through shader into a float target and read
// the target back, at the host pixel type of a depth. Uses OpenGL directly, not the effect.
#pragma once

#include <cstdint>
#include <vector>

#include <glbinding/gl/types.h>

#include "render/png_host_pixels.h"

namespace tarnvell_bench {

class FloorPass {
  public:
    // Builds the program, quad and target in the current context (throws std::runtime_error on a
    // compile, link or framebuffer failure).
    FloorPass(int width, int height, render_cli::HostDepth depth);
    // Deletes its objects; the same context must be current.
    ~FloorPass();
    FloorPass(const FloorPass&) = delete;
    FloorPass& operator=(const FloorPass&) = delete;

    // One frame: create and fill the input texture, draw, read back, delete the texture. Returns false
    // when OpenGL reported an error.
    bool RunOnce();

  private:
    void DeleteObjects();

    int width_;
    int height_;
    gl::GLenum pixelType_;
    std::vector<uint8_t> source_;
    std::vector<uint8_t> readBack_;
    gl::GLuint program_ = 0;
    gl::GLuint vertexArray_ = 0;
    gl::GLuint vertexBuffer_ = 0;
    gl::GLuint targetTexture_ = 0;
    gl::GLuint framebuffer_ = 0;
};

} // namespace tarnvell_bench
