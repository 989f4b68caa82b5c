// The render targets and full-frame quad of a render-thread holder, re-made for every frame, and the
// three programs, made at its first frame.
#include <cstdint>
#include <iostream>

#include <glbinding/gl/gl.h>

#include "opengl/gl_base.h"
#include "opengl/shader_sources.h"

namespace TarnvellGL {

namespace {

constexpr gl::GLsizei kFloatsPerVertex = 5;
constexpr gl::GLsizei kVertexStride = kFloatsPerVertex * sizeof(float);
constexpr uintptr_t kUVOffset = 3 * sizeof(float);

// x, y, z, u, v from (-1, -1) to (1, 1); u runs left to right and v bottom to top, drawn as a fan.
constexpr float kQuadVertices[4 * kFloatsPerVertex] = {
    -1.0f, -1.0f, 0.0f, 0.0f, 0.0f, //
    -1.0f, 1.0f,  0.0f, 0.0f, 1.0f, //
    1.0f,  1.0f,  0.0f, 1.0f, 1.0f, //
    1.0f,  -1.0f, 0.0f, 1.0f, 0.0f, //
};
static_assert(sizeof(kQuadVertices) == 80, "four vertices of five floats");

// The pair count is a field of the holder; never let it walk past the arrays it counts.
int32_t PairCount(const TarnvellGL_EffectRenderData& renderData) {
    constexpr int32_t kArraySize = static_cast<int32_t>(sizeof(renderData.framebuffers) / sizeof(gl::GLuint));
    return renderData.targetCount < 0
               ? 0
               : (renderData.targetCount > kArraySize ? kArraySize : renderData.targetCount);
}

void DeleteTargetsAndQuad(TarnvellGL_EffectRenderData& renderData) {
    for (int32_t i = 0; i < PairCount(renderData); ++i) {
        if (renderData.framebuffers[i] != 0) {
            gl::glDeleteFramebuffers(1, &renderData.framebuffers[i]);
            renderData.framebuffers[i] = 0;
        }
        if (renderData.colourTextures[i] != 0) {
            gl::glDeleteTextures(1, &renderData.colourTextures[i]);
            renderData.colourTextures[i] = 0;
        }
    }
    if (renderData.quadVertexArray != 0) {
        gl::glDeleteBuffers(1, &renderData.quadVertexBuffer);
        gl::glDeleteVertexArrays(1, &renderData.quadVertexArray);
        renderData.quadVertexBuffer = 0;
        renderData.quadVertexArray = 0;
    }
}

void MakeQuad(TarnvellGL_EffectRenderData& renderData) {
    gl::glGenVertexArrays(1, &renderData.quadVertexArray);
    gl::glBindVertexArray(renderData.quadVertexArray);
    gl::glGenBuffers(1, &renderData.quadVertexBuffer);
    gl::glBindBuffer(gl::GL_ARRAY_BUFFER, renderData.quadVertexBuffer);
    gl::glBufferData(gl::GL_ARRAY_BUFFER, sizeof(kQuadVertices), kQuadVertices, gl::GL_STATIC_DRAW);
    gl::glEnableVertexAttribArray(0);
    gl::glEnableVertexAttribArray(1);
    gl::glVertexAttribPointer(0, 3, gl::GL_FLOAT, gl::GL_FALSE, kVertexStride, nullptr);
    gl::glVertexAttribPointer(1, 2, gl::GL_FLOAT, gl::GL_FALSE, kVertexStride,
                              reinterpret_cast<const void*>(kUVOffset));
    gl::glBindVertexArray(0);
}

// Leaves the target's framebuffer bound; an incomplete one is reported here and refused when a pass
// binds it.
void MakeTarget(TarnvellGL_EffectRenderData& renderData, int32_t i) {
    gl::glGenFramebuffers(1, &renderData.framebuffers[i]);
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, renderData.framebuffers[i]);
    gl::glGenTextures(1, &renderData.colourTextures[i]);
    gl::glBindTexture(gl::GL_TEXTURE_2D, renderData.colourTextures[i]);
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_MAG_FILTER, static_cast<gl::GLint>(gl::GL_LINEAR));
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_MIN_FILTER, static_cast<gl::GLint>(gl::GL_LINEAR));
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_WRAP_S,
                        static_cast<gl::GLint>(gl::GL_MIRRORED_REPEAT));
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_WRAP_T,
                        static_cast<gl::GLint>(gl::GL_MIRRORED_REPEAT));
    gl::glTexImage2D(gl::GL_TEXTURE_2D, 0, static_cast<gl::GLint>(gl::GL_RGBA32F), renderData.width,
                     renderData.height, 0, gl::GL_RGBA, gl::GL_UNSIGNED_BYTE, nullptr);
    gl::glFramebufferTexture2D(gl::GL_FRAMEBUFFER, gl::GL_COLOR_ATTACHMENT0, gl::GL_TEXTURE_2D,
                               renderData.colourTextures[i], 0);
    gl::glBindTexture(gl::GL_TEXTURE_2D, 0);
    if (gl::glCheckFramebufferStatus(gl::GL_FRAMEBUFFER) != gl::GL_FRAMEBUFFER_COMPLETE) {
        std::cout << "Framebuffer bad." << std::endl;
    }
}

} // namespace

void RebuildRenderTargets(TarnvellGL_EffectRenderData& renderData, uint16_t width, uint16_t height) {
    renderData.width = width;
    renderData.height = height;

    gl::glBindTexture(gl::GL_TEXTURE_2D, 0);
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, 0);

    DeleteTargetsAndQuad(renderData);
    MakeQuad(renderData);
    for (int32_t i = 0; i < PairCount(renderData); ++i) {
        MakeTarget(renderData, i);
    }

    // Programs outlive the frame; only one whose creation failed (id 0) is tried again.
    if (renderData.channelProgram == 0) {
        BuildProgramFromSource(renderData.channelProgram, kVertexShaderSource.c_str(),
                               kChannelFragmentSource.c_str());
    }
    if (renderData.blurXProgram == 0) {
        BuildProgramFromSource(renderData.blurXProgram, kVertexShaderSource.c_str(),
                               kBlurXFragmentSource.c_str());
    }
    if (renderData.blurYProgram == 0) {
        BuildProgramFromSource(renderData.blurYProgram, kVertexShaderSource.c_str(),
                               kBlurYFragmentSource.c_str());
    }
}

} // namespace TarnvellGL
