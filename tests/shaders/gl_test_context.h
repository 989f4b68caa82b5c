// A render-thread holder started the way smart render starts one (sharing objects with a process-wide
// holder, an OpenGL 3.3 context), plus small helpers to upload images, run a pass and read a target.
#pragma once

#include <memory>
#include <string>

#include <glbinding/gl/gl.h>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include "opengl/gl_base.h"
#include "shader_reference.h"

namespace shader_gl_test {

class RenderContextTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    TarnvellGL::TarnvellGL_EffectRenderData& renderData() { return *render_; }

  private:
    std::unique_ptr<TarnvellGL::TarnvellGL_EffectCommonData> common_;
    std::unique_ptr<TarnvellGL::TarnvellGL_EffectRenderData> render_;
};

// The first pending OpenGL error, GL_NO_ERROR when none; takes every pending error off the queue.
gl::GLenum TakeGLErrors();

class ScopedTexture {
  public:
    ScopedTexture();
    ~ScopedTexture();
    ScopedTexture(const ScopedTexture&) = delete;
    ScopedTexture& operator=(const ScopedTexture&) = delete;
    gl::GLuint id() const { return id_; }

  private:
    gl::GLuint id_ = 0;
};

// Makes an RGBA32F texture of the image, linear filtering and the wrap asked for, as the input upload
// does; leaves nothing bound.
std::unique_ptr<ScopedTexture> UploadImage(const shader_reference::Image& image, shader_reference::Wrap wrap);

// Replaces the whole contents of an existing texture of the image's size.
void FillTexture(gl::GLuint texture, const shader_reference::Image& image);

// Reads width by height texels of the framebuffer as floats, first row first.
shader_reference::Image ReadFramebuffer(gl::GLuint framebuffer, int width, int height);

// Uniforms of the channel pass, in single precision as the effect sets them.
struct ChannelUniforms {
    float aspect = 1.0f;
    float rot = 0.0f;
    float scale = 1.0f;
    float posX = 0.0f;
    float posY = 0.0f;
    int mode = 3;
    float multiplier = 1.0f;
};

shader_reference::ChannelParams AsReferenceParams(const ChannelUniforms& uniforms);

// Clears framebuffers[0] to transparent black and draws the channel pass from the texture into it, with
// the uniforms set by name as the render passes set them.
void RunChannelPass(TarnvellGL::TarnvellGL_EffectRenderData& renderData, gl::GLuint inputTexture,
                    const ChannelUniforms& uniforms, const glm::mat4& xform);

// Draws one blur pass from the source texture into the target framebuffer.
void RunBlurPass(TarnvellGL::TarnvellGL_EffectRenderData& renderData, gl::GLuint program,
                 gl::GLuint sourceTexture, gl::GLuint targetFramebuffer, float radius, int steps, int mode);

// Largest difference of any component between two images of the same size; the position and values of
// that difference go into `where`.
double MaxDifference(const shader_reference::Image& a, const shader_reference::Image& b, std::string* where);

} // namespace shader_gl_test
