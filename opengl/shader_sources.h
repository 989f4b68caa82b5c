// The four GLSL sources of the effect, made from opengl/GLSL_files/ at build time and only read
// afterwards. Every sampled texture and every written colour holds alpha in r, red in g, green in b and
// blue in a.
#pragma once

#include <string>

namespace TarnvellGL {

// Channel pass: moves two colours by offset, turn and scale about the centre and weights each colour by
// the alpha found where it was sampled.
extern const std::string kChannelFragmentSource;
// Gaussian blur of the two moved colours along x, then along y.
extern const std::string kBlurXFragmentSource;
extern const std::string kBlurYFragmentSource;
// Shared vertex stage of all three programs.
extern const std::string kVertexShaderSource;

} // namespace TarnvellGL
