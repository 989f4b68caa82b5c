/*
 * Builds, in whatever context is current, a pass-through program, a full-screen quad, an RGBA32F
 * framebuffer target the size of the frame, and a packed copy of the test pattern at the chosen
 * depth. RunOnce makes a fresh input texture from that copy, draws the quad into the target and
 * reads the target back at the same pixel type. DeleteObjects frees the objects, so the context
 * that built them must still be current then.
 */
#include "bench/floor_pass.h"

#include <stdexcept>
#include <string>

#include <glbinding/gl/enum.h>
#include <glbinding/gl/functions.h>

#include "render/test_pattern.h"

namespace tarnvell_bench {
namespace {

constexpr const char* kVertexSource = R"(#version 330
layout(location = 0) in vec2 position;
out vec2 uv;
void main() {
    uv = position * 0.5 + 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

constexpr const char* kFragmentSource = R"(#version 330
uniform sampler2D source;
in vec2 uv;
out vec4 colour;
void main() {
    colour = texture(source, uv);
}
)";

// Returns the shader name on success; on failure the shader is deleted and the info log, cut to
// 1023 characters, goes into the exception.
gl::GLuint Compile(gl::GLenum stage, const char* source) {
    const gl::GLuint shader = gl::glCreateShader(stage);
    gl::glShaderSource(shader, 1, &source, nullptr);
    gl::glCompileShader(shader);
    gl::GLint compiled = 0;
    gl::glGetShaderiv(shader, gl::GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[1024] = {};
        gl::glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        gl::glDeleteShader(shader);
        throw std::runtime_error(std::string("floor shader does not compile: ") + log);
    }
    return shader;
}

gl::GLenum PixelTypeOf(render_cli::HostDepth depth) {
    switch (depth) {
    case render_cli::HostDepth::k8:
        return gl::GL_UNSIGNED_BYTE;
    case render_cli::HostDepth::k16:
        return gl::GL_UNSIGNED_SHORT;
    case render_cli::HostDepth::kFloat:
        return gl::GL_FLOAT;
    }
    throw std::invalid_argument("unknown depth");
}

} // namespace

FloorPass::FloorPass(int width, int height, render_cli::HostDepth depth)
    : width_(width), height_(height), pixelType_(PixelTypeOf(depth)),
      source_(render_cli::PngToHostPixels(render_cli::MakeTestPattern(width, height), depth).bytes),
      readBack_(source_.size()) {
    const gl::GLuint vertex = Compile(gl::GL_VERTEX_SHADER, kVertexSource);
    const gl::GLuint fragment = Compile(gl::GL_FRAGMENT_SHADER, kFragmentSource);
    program_ = gl::glCreateProgram();
    gl::glAttachShader(program_, vertex);
    gl::glAttachShader(program_, fragment);
    gl::glLinkProgram(program_);
    // Attached shaders live on inside the linked program, so they can be deleted at once. Link
    // status is checked only at the end, so one DeleteObjects call covers every object.
    gl::glDeleteShader(vertex);
    gl::glDeleteShader(fragment);
    gl::GLint linked = 0;
    gl::glGetProgramiv(program_, gl::GL_LINK_STATUS, &linked);

    // Four clip-space corners in fan order. The vertex shader maps them to uv 0..1, and with the
    // viewport the size of the texture each fragment centre samples a texel centre, so linear
    // filtering returns each texel unchanged.
    const float corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f};
    gl::glGenVertexArrays(1, &vertexArray_);
    gl::glBindVertexArray(vertexArray_);
    gl::glGenBuffers(1, &vertexBuffer_);
    gl::glBindBuffer(gl::GL_ARRAY_BUFFER, vertexBuffer_);
    gl::glBufferData(gl::GL_ARRAY_BUFFER, sizeof(corners), corners, gl::GL_STATIC_DRAW);
    gl::glVertexAttribPointer(0, 2, gl::GL_FLOAT, gl::GL_FALSE, 2 * sizeof(float), nullptr);
    gl::glEnableVertexAttribArray(0);

    gl::glGenTextures(1, &targetTexture_);
    gl::glBindTexture(gl::GL_TEXTURE_2D, targetTexture_);
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_MIN_FILTER, static_cast<gl::GLint>(gl::GL_LINEAR));
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_MAG_FILTER, static_cast<gl::GLint>(gl::GL_LINEAR));
    gl::glTexImage2D(gl::GL_TEXTURE_2D, 0, static_cast<gl::GLint>(gl::GL_RGBA32F), width_, height_, 0,
                     gl::GL_RGBA, gl::GL_FLOAT, nullptr);
    gl::glGenFramebuffers(1, &framebuffer_);
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, framebuffer_);
    gl::glFramebufferTexture2D(gl::GL_FRAMEBUFFER, gl::GL_COLOR_ATTACHMENT0, gl::GL_TEXTURE_2D,
                               targetTexture_, 0);
    const gl::GLenum status = gl::glCheckFramebufferStatus(gl::GL_FRAMEBUFFER);
    gl::glBindTexture(gl::GL_TEXTURE_2D, 0);
    if (!linked || status != gl::GL_FRAMEBUFFER_COMPLETE) {
        DeleteObjects();
        throw std::runtime_error(!linked ? "floor program does not link" : "floor target is not complete");
    }
}

FloorPass::~FloorPass() {
    DeleteObjects();
}

void FloorPass::DeleteObjects() {
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, 0);
    gl::glBindVertexArray(0);
    gl::glDeleteFramebuffers(1, &framebuffer_);
    gl::glDeleteTextures(1, &targetTexture_);
    gl::glDeleteBuffers(1, &vertexBuffer_);
    gl::glDeleteVertexArrays(1, &vertexArray_);
    gl::glDeleteProgram(program_);
    // glDelete* ignores names of 0, so zeroing the names makes a second call do nothing.
    framebuffer_ = targetTexture_ = vertexBuffer_ = vertexArray_ = program_ = 0;
}

bool FloorPass::RunOnce() {
    gl::GLuint input = 0;
    gl::glGenTextures(1, &input);
    gl::glBindTexture(gl::GL_TEXTURE_2D, input);
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_MIN_FILTER, static_cast<gl::GLint>(gl::GL_LINEAR));
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_MAG_FILTER, static_cast<gl::GLint>(gl::GL_LINEAR));
    gl::glTexImage2D(gl::GL_TEXTURE_2D, 0, static_cast<gl::GLint>(gl::GL_RGBA32F), width_, height_, 0,
                     gl::GL_RGBA, gl::GL_FLOAT, nullptr);
    // Storage is allocated as float and then filled from source_ in pixelType_, so the driver
    // converts every upload; unsigned types become normalized 0..1 values.
    gl::glTexSubImage2D(gl::GL_TEXTURE_2D, 0, 0, 0, width_, height_, gl::GL_RGBA, pixelType_, source_.data());

    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, framebuffer_);
    gl::glViewport(0, 0, width_, height_);
    gl::glUseProgram(program_);
    gl::glBindVertexArray(vertexArray_);
    gl::glDrawArrays(gl::GL_TRIANGLE_FAN, 0, 4);
    gl::glReadBuffer(gl::GL_COLOR_ATTACHMENT0);
    gl::glReadPixels(0, 0, width_, height_, gl::GL_RGBA, pixelType_, readBack_.data());

    gl::glBindTexture(gl::GL_TEXTURE_2D, 0);
    gl::glDeleteTextures(1, &input);
    // glGetError reports a single pending error flag, so an error left over from before this call
    // also makes the result false.
    return gl::glGetError() == gl::GL_NO_ERROR;
}

} // namespace tarnvell_bench
