// The four GLSL sources of the effect, made from opengl/GLSL_files/ at build time.
#pragma once

#include <string>

namespace AESDK_OpenGL {

extern const std::string kChannelFragmentSource;
extern const std::string kBlurXFragmentSource;
extern const std::string kBlurYFragmentSource;
extern const std::string kVertexShaderSource;

} // namespace AESDK_OpenGL
