/*
 * Draws the effect's image in up to three OpenGL passes. The channel pass samples the uploaded
 * input texture into framebuffers[0]. When blur is on, a horizontal pass samples colourTextures[0]
 * into framebuffers[1], then a vertical pass samples colourTextures[1] into framebuffers[2]. Each
 * pass's uniforms come from RenderPassInputs through the pure Compute functions, then are set by
 * name. RunRenderPasses binds the quad's vertex array once, and every pass's draw depends on that.
 */
#include "effect/render_passes.h"

#include <glbinding/gl/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "effect/effect_commands.h"

namespace {

// The lines under which the passes' OpenGL errors are printed.
constexpr int32_t kPrepareDrainLine = 544;
constexpr int32_t kChannelDrainLine = 711;
constexpr int32_t kBlurXDrainLine = 732;
constexpr int32_t kBlurYDrainLine = 751;

// An offset of exactly zero is nudged off zero; a merely small one is kept.
constexpr double kZeroOffsetReplacement = 0.001;

// Uniforms are located by name right before they are set, on every pass: nothing is remembered.
gl::GLint Uniform(gl::GLuint program, const char* name) {
    // A name the program does not have gives -1, and OpenGL ignores glUniform calls at location
    // -1, so a missing uniform is silently skipped.
    return gl::glGetUniformLocation(program, name);
}

void DrawQuad() {
    // Four vertices drawn as a fan make two triangles covering the quad, taken from whatever
    // vertex array is bound.
    gl::glDrawArrays(gl::GL_TRIANGLE_FAN, 0, 4);
}

void SetBlurUniforms(gl::GLuint program, const BlurPassUniforms& u) {
    gl::glUniform1f(Uniform(program, "radius"), u.radius);
    gl::glUniform1i(Uniform(program, "steps"), u.steps);
    gl::glUniform1i(Uniform(program, "mode"), u.mode);
    gl::glUniform2fv(Uniform(program, "res"), 1, u.res);
    gl::glUniformMatrix4fv(Uniform(program, "xform"), 1, gl::GL_TRUE, glm::value_ptr(u.xform));
}

} // namespace

// Only an out-of-memory error ends the render with 4; any other error is printed and the render
// goes on.
void DrainRenderErrors(int32_t line) {
    if (TarnvellGL::DrainGLErrors(kEffectSourcePath, line).outOfMemory) {
        throw static_cast<hostapi::HostError>(hostapi::kErrOutOfMemory);
    }
}

// Unlike the render drain, any error at all ends the render with 4.
void DrainUploadErrors(int32_t line) {
    if (TarnvellGL::DrainGLErrors(kEffectSourcePath, line).any) {
        throw static_cast<hostapi::HostError>(hostapi::kErrOutOfMemory);
    }
}

// Maps the full-target quad onto the input's place in the output, as x' = sx·(x + 1 + 2tx) − 1 in
// glm's column-vector convention. Example: input 100×50 at (10, 0), output 200×100 at (0, 0). Then
// sx = 0.5, dx = 10, tx = 10/200/0.5 = 0.1, so x = −1 maps to −0.9 and x = 1 maps to 0.1. That
// covers output pixels 10 to 110.
glm::mat4 PlacementMatrix(int32_t inputWidth, int32_t inputHeight, int32_t inputX, int32_t inputY,
                          int32_t outputWidth, int32_t outputHeight, int32_t outputX, int32_t outputY) {
    const float sx = static_cast<float>(static_cast<double>(inputWidth) / static_cast<double>(outputWidth));
    const float sy = static_cast<float>(static_cast<double>(inputHeight) / static_cast<double>(outputHeight));
    // The origin difference is taken in 64 bits so that far-apart origins cannot overflow.
    const double dx = static_cast<double>(static_cast<int64_t>(inputX) - outputX);
    const double dy = static_cast<double>(static_cast<int64_t>(inputY) - outputY);
    // Dividing by the scale makes the shift exactly 2·dx/outputWidth in clip space once the scale
    // is applied.
    const double tx = dx / outputWidth / static_cast<double>(sx);
    const double ty = dy / outputHeight / static_cast<double>(sy);
    const float twoTx = static_cast<float>(2.0 * tx);
    const float twoTy = static_cast<float>(2.0 * ty);

    const glm::mat4 identity(1.0f);
    const glm::mat4 toCorner = glm::translate(identity, glm::vec3(-1.0f, -1.0f, 0.0f));
    const glm::mat4 scale = glm::scale(identity, glm::vec3(sx, sy, 1.0f));
    const glm::mat4 fromCorner = glm::translate(identity, glm::vec3(1.0f, 1.0f, 0.0f));
    const glm::mat4 place = glm::translate(identity, glm::vec3(twoTx, twoTy, 0.0f));
    return ((toCorner * scale) * fromCorner) * place;
}

ChannelPassUniforms ComputeChannelPassUniforms(const RenderPassInputs& in) {
    ChannelPassUniforms u{};
    // aspectF is height over width, so a 200×100 input gives 0.5.
    u.aspectF = static_cast<float>(in.inputHeight) / static_cast<float>(in.inputWidth);
    u.offsetRot = static_cast<float>(in.rotation);
    u.offsetScale = static_cast<float>(in.scale);
    const double p = in.offset == 0.0 ? kZeroOffsetReplacement : in.offset;
    // The offset becomes a fraction of the texture on each axis. Offset 0.5 on a 200×100 input
    // gives 0.0025 across and 0.005 down.
    u.offsetPos[0] = static_cast<float>(p * (1.0 / in.inputWidth));
    u.offsetPos[1] = static_cast<float>(p * (1.0 / in.inputHeight));
    u.mode = in.channelPair;
    u.multiplier16bit = in.multiplier16bit;
    u.xform = PlacementMatrix(in.inputWidth, in.inputHeight, in.inputOriginX, in.inputOriginY, in.targetWidth,
                              in.targetHeight, in.outputOriginX, in.outputOriginY);
    return u;
}

BlurPassUniforms ComputeBlurPassUniforms(const RenderPassInputs& in) {
    BlurPassUniforms u{};
    u.radius = static_cast<float>(in.blurRadius);
    u.steps = in.blurSteps;
    u.mode = in.channelPair;
    u.res[0] = static_cast<float>(in.targetWidth);
    u.res[1] = static_cast<float>(in.targetHeight);
    // The identity leaves the quad covering the whole target unmoved; only the channel pass places
    // the input.
    u.xform = glm::mat4(1.0f);
    return u;
}

void PrepareRenderPass(gl::GLuint targetFramebuffer, gl::GLuint sourceTexture, int32_t width,
                       int32_t height) {
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, targetFramebuffer);
    // An incomplete target throws before anything is drawn or cleared.
    if (TarnvellGL::FramebufferStatusText() != "OK") {
        throw TarnvellGL::TarnvellGL_Fault(TarnvellGL::FaultResourceLoad);
    }
    // Unit 0 is the only unit in use; every program's sampler keeps its default 0.
    gl::glBindTexture(gl::GL_TEXTURE_2D, sourceTexture);
    gl::glViewport(0, 0, width, height);
    // Clearing to transparent black leaves the pixels the quad does not cover transparent, for
    // example outside a placed input.
    gl::glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl::glClear(gl::GL_COLOR_BUFFER_BIT);
    DrainRenderErrors(kPrepareDrainLine);
}

void RunChannelPass(const TarnvellGL::TarnvellGL_EffectRenderData& renderData, gl::GLuint inputTexture,
                    const RenderPassInputs& inputs) {
    const ChannelPassUniforms u = ComputeChannelPassUniforms(inputs);
    const gl::GLuint program = renderData.channelProgram;
    PrepareRenderPass(renderData.framebuffers[0], inputTexture, inputs.targetWidth, inputs.targetHeight);
    // Uniforms set below go to the program in use, so glUseProgram must come before them.
    // PrepareRenderPass does not change the program.
    gl::glUseProgram(program);
    gl::glUniform1f(Uniform(program, "aspectF"), u.aspectF);
    gl::glUniform1f(Uniform(program, "offsetRot"), u.offsetRot);
    gl::glUniform1f(Uniform(program, "offsetScale"), u.offsetScale);
    gl::glUniform2fv(Uniform(program, "offsetPos"), 1, u.offsetPos);
    gl::glUniform1i(Uniform(program, "mode"), u.mode);
    gl::glUniform1f(Uniform(program, "multiplier16bit"), u.multiplier16bit);
    gl::glUniformMatrix4fv(Uniform(program, "xform"), 1, gl::GL_TRUE, glm::value_ptr(u.xform));
    DrawQuad();
    DrainRenderErrors(kChannelDrainLine);
}

namespace {

// Both blur passes: the program and uniforms first, then the pass opens on its target and draws.
void RunBlurPass(gl::GLuint program, gl::GLuint targetFramebuffer, gl::GLuint sourceTexture,
                 const RenderPassInputs& inputs, int32_t drainLine) {
    gl::glUseProgram(program);
    // The uniforms are set before the target is bound. This works because glUniform acts on the
    // current program, not the framebuffer.
    SetBlurUniforms(program, ComputeBlurPassUniforms(inputs));
    PrepareRenderPass(targetFramebuffer, sourceTexture, inputs.targetWidth, inputs.targetHeight);
    DrawQuad();
    DrainRenderErrors(drainLine);
}

} // namespace

void RunHorizontalBlurPass(const TarnvellGL::TarnvellGL_EffectRenderData& renderData,
                           const RenderPassInputs& inputs) {
    RunBlurPass(renderData.blurXProgram, renderData.framebuffers[1], renderData.colourTextures[0], inputs,
                kBlurXDrainLine);
}

void RunVerticalBlurPass(const TarnvellGL::TarnvellGL_EffectRenderData& renderData,
                         const RenderPassInputs& inputs) {
    RunBlurPass(renderData.blurYProgram, renderData.framebuffers[2], renderData.colourTextures[1], inputs,
                kBlurYDrainLine);
}

void RunRenderPasses(const TarnvellGL::TarnvellGL_EffectRenderData& renderData, gl::GLuint inputTexture,
                     const RenderPassInputs& inputs) {
    // Bound once here for all three passes' DrawQuad calls.
    gl::glBindVertexArray(renderData.quadVertexArray);
    RunChannelPass(renderData, inputTexture, inputs);
    // Without blur, only the channel pass's drawing is made. With blur, the horizontal pass runs
    // before the vertical one.
    if (inputs.blurOn) {
        RunHorizontalBlurPass(renderData, inputs);
        RunVerticalBlurPass(renderData, inputs);
    }
}
