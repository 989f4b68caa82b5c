// Makes the current OpenGL context raise a chosen error on demand, with calls that change no state the
// effect relies on: a call refused for its arguments is ignored, and the buffer made for the out-of-memory
// error is unbound and deleted again.
#pragma once

#include <glbinding/gl/enum.h>
#include <glbinding/gl/functions.h>
#include <glbinding/gl/types.h>

namespace test_support {

enum class ProvokedGLError { kInvalidEnum, kOutOfMemory };

inline void ProvokeGLError(ProvokedGLError error) {
    if (error == ProvokedGLError::kInvalidEnum) {
        gl::glBindTexture(gl::GLenum(0x1234), 0);
        return;
    }
    // Mesa refuses a buffer larger than 4 GiB with GL_OUT_OF_MEMORY before it tries to allocate one, so
    // this uses no memory; the copy-write target is one the effect never binds.
    gl::GLuint buffer = 0;
    gl::glGenBuffers(1, &buffer);
    gl::glBindBuffer(gl::GL_COPY_WRITE_BUFFER, buffer);
    gl::glBufferData(gl::GL_COPY_WRITE_BUFFER, static_cast<gl::GLsizeiptr>(1) << 33, nullptr,
                     gl::GL_STREAM_DRAW);
    gl::glBindBuffer(gl::GL_COPY_WRITE_BUFFER, 0);
    gl::glDeleteBuffers(1, &buffer);
}

} // namespace test_support
