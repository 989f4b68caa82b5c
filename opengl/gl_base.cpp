// The layer's fault texts and its OpenGL diagnostics.
#include "opengl/gl_base.h"

#include <iostream>

#include <glbinding/gl/enum.h>
#include <glbinding/gl/functions.h>

#include "opengl/gl_error_drain.h"

namespace TarnvellGL {

// Holds this file's path as the build records it. The program build passes it to the drain, so its
// error lines name this file and not its own.
const char* const kGlBaseSourcePath = __FILE__;

// Gives each code from 0 to 7 its own text. Any other value, negative ones included, falls to the
// default text.
std::string FaultText(int32_t faultCode) {
    switch (faultCode) {
    case FaultNone:
        return "OK";
    case FaultOsCall:
        return "OS specific calls failed!";
    case FaultOsUnload:
        return "OS specific unloading error!";
    case FaultResourceLoad:
        return "OpenGL resources failed to load!";
    case FaultResourceUnload:
        return "OpenGL resources failed to un-load!";
    case FaultExtensionMissing:
        return "Appropriate OpenGL extensions not found!";
    case FaultShader:
        return "Shader Error!";
    case FaultUnknown:
        return "Unknown TarnvellGL error!";
    default:
        return "Unknown Error Code!";
    }
}

std::string FramebufferStatusText() {
    // Queries OpenGL afresh on each call, so it needs an entered context. A status of zero, which
    // OpenGL returns when the query itself fails, reaches the default.
    switch (gl::glCheckFramebufferStatus(gl::GL_FRAMEBUFFER)) {
    case gl::GL_FRAMEBUFFER_COMPLETE:
        return "OK";
    case gl::GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "Framebuffer incomplete, incomplete attachment!";
    case gl::GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "Framebuffer incomplete, missing attachment!";
    case gl::GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        return "Framebuffer incomplete, missing draw buffer!";
    case gl::GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        return "Framebuffer incomplete, missing read buffer!";
    case gl::GL_FRAMEBUFFER_UNSUPPORTED:
        return "Unsupported framebuffer format!";
    // Any status not listed above, such as an incomplete multisample one, also reads "Unknown
    // error!".
    default:
        return "Unknown error!";
    }
}

namespace {

// Codes outside the table print no name (and not their value either).
const char* GLErrorName(gl::GLenum error) {
    switch (error) {
    case gl::GL_INVALID_ENUM:
        return "INVALID_ENUM";
    case gl::GL_INVALID_VALUE:
        return "INVALID_VALUE";
    case gl::GL_INVALID_OPERATION:
        return "INVALID_OPERATION";
    case gl::GL_STACK_OVERFLOW:
        return "STACK_OVERFLOW";
    case gl::GL_STACK_UNDERFLOW:
        return "STACK_UNDERFLOW";
    case gl::GL_OUT_OF_MEMORY:
        return "OUT_OF_MEMORY";
    case gl::GL_INVALID_FRAMEBUFFER_OPERATION:
        return "INVALID_FRAMEBUFFER_OPERATION";
    default:
        return "";
    }
}

} // namespace

DrainedGLErrors DrainGLErrorsFrom(const std::function<gl::GLenum()>& nextError, const char* sourcePath,
                                  int32_t line) {
    DrainedGLErrors found;
    try {
        // Each call to glGetError hands back one pending flag and clears it, so reading until
        // GL_NO_ERROR empties them all and prints one line per flag.
        for (gl::GLenum error = nextError(); error != gl::GL_NO_ERROR; error = nextError()) {
            found.any = true;
            // Once set, this stays true. For the codes INVALID_ENUM, OUT_OF_MEMORY, INVALID_VALUE
            // in turn, both any and outOfMemory end true.
            found.outOfMemory = found.outOfMemory || error == gl::GL_OUT_OF_MEMORY;
            // A null path would put the stream into a failed state and silence every later line.
            std::cout << GLErrorName(error) << " | " << (sourcePath != nullptr ? sourcePath : "") << " ("
                      << line << ")" << std::endl;
        }
    } catch (...) {
        // Diagnostics must never end a render.
    }
    // When nextError or a print throws part-way, the flags gathered before it are still returned.
    return found;
}

DrainedGLErrors DrainGLErrors(const char* sourcePath, int32_t line) {
    // Reads the queue of the context current on this thread. DrainGLErrorsFrom accepts any other
    // source of codes.
    return DrainGLErrorsFrom([] { return gl::glGetError(); }, sourcePath, line);
}

} // namespace TarnvellGL
