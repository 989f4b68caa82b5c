// The error drain with its source of error codes made explicit, so that codes the driver cannot be made
// to raise on demand (such as a lost context) can be fed to it.
#pragma once

#include <cstdint>
#include <functional>

#include <glbinding/gl/enum.h>

#include "opengl/gl_base.h"

namespace TarnvellGL {

// Prints one line for each code that nextError returns until it returns GL_NO_ERROR; never throws.
// DrainGLErrors is this with glGetError of the current context.
DrainedGLErrors DrainGLErrorsFrom(const std::function<gl::GLenum()>& nextError, const char* sourcePath,
                                  int32_t line);

} // namespace TarnvellGL
