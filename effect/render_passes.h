// The GPU passes of one frame: the channel pass from the input texture into target 0 and, when
// blurring, the horizontal and vertical blur passes into targets 1 and 2. The uniform values are
// computed by pure functions so that they can be checked without a context.
#pragma once

#include <cstdint>

#include <glbinding/gl/types.h>
#include <glm/mat4x4.hpp>

#include "opengl/gl_base.h"

// Prints the frame's pending OpenGL errors under the effect's source and the line given, then ends the
// frame with error 4 when one of them was GL_OUT_OF_MEMORY: an object OpenGL could not allocate holds no
// pixels, and the picture drawn from it would be wrong.
void DrainRenderErrors(int32_t line);
// The same after the upload, where any error means the input texture did not receive the input (too
// large a side gives GL_INVALID_VALUE, too little memory GL_OUT_OF_MEMORY), so every error ends the frame.
void DrainUploadErrors(int32_t line);

// What the render hands to the passes.
struct RenderPassInputs {
    int32_t targetWidth;  // W: the output world's width, also the render targets' width
    int32_t targetHeight; // H
    int32_t inputWidth;   // w
    int32_t inputHeight;  // h
    int32_t inputOriginX;
    int32_t inputOriginY;
    int32_t outputOriginX;
    int32_t outputOriginY;
    int32_t channelPair;
    double offset;     // pixels of the current resolution
    double rotation;   // radians
    double scale;      // factor, 1.0 for "Scale" 100
    double blurRadius; // pixels of the current resolution
    int32_t blurSteps;
    bool blurOn;
    float multiplier16bit;
};

struct ChannelPassUniforms {
    float aspectF;
    float offsetRot;
    float offsetScale;
    float offsetPos[2];
    int32_t mode;
    float multiplier16bit;
    glm::mat4 xform; // uploaded with the transpose flag set
};

struct BlurPassUniforms {
    float radius;
    int32_t steps;
    int32_t mode;
    float res[2];
    glm::mat4 xform; // the identity: the quad covers the whole target
};

// The vertex transform that draws an input of w x h at origin (inputX, inputY) at its own size and
// place inside an output-sized target of W x H at origin (outputX, outputY).
glm::mat4 PlacementMatrix(int32_t inputWidth, int32_t inputHeight, int32_t inputX, int32_t inputY,
                          int32_t outputWidth, int32_t outputHeight, int32_t outputX, int32_t outputY);

ChannelPassUniforms ComputeChannelPassUniforms(const RenderPassInputs& inputs);
BlurPassUniforms ComputeBlurPassUniforms(const RenderPassInputs& inputs);

// Opens a pass: binds the target framebuffer (fault 3 when it is not complete), binds the source
// texture on unit 0, sets the viewport to the whole target and clears it to transparent black.
void PrepareRenderPass(gl::GLuint targetFramebuffer, gl::GLuint sourceTexture, int32_t width, int32_t height);

void RunChannelPass(const TarnvellGL::TarnvellGL_EffectRenderData& renderData, gl::GLuint inputTexture,
                    const RenderPassInputs& inputs);
void RunHorizontalBlurPass(const TarnvellGL::TarnvellGL_EffectRenderData& renderData,
                           const RenderPassInputs& inputs);
void RunVerticalBlurPass(const TarnvellGL::TarnvellGL_EffectRenderData& renderData,
                         const RenderPassInputs& inputs);

// Binds the quad's vertex array and runs the channel pass and, when blur is on, both blur passes.
// Leaves the last pass's framebuffer bound: framebuffers[0] without blur, framebuffers[2] with it.
void RunRenderPasses(const TarnvellGL::TarnvellGL_EffectRenderData& renderData, gl::GLuint inputTexture,
                     const RenderPassInputs& inputs);
