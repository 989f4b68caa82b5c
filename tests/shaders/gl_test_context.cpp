/*
 * Implements the fixture and helpers declared in the header. SetUp opens a hidden context on a
 * fresh common holder, then one on a render holder that shares objects with it, and checks that
 * the result is a core-profile context. Both pass runners go through OpenPass, which binds the
 * quad vertex array, target framebuffer and source texture. It sets the viewport from the render
 * data's width and height, so RebuildRenderTargets must run with the image's size before a pass.
 * Each runner leaves its program and framebuffer bound; ReadFramebuffer rebinds the framebuffer it
 * reads.
 */
#include "tests/shaders/gl_test_context.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

namespace shader_gl_test {

using namespace gl;
using shader_reference::Image;
using shader_reference::Texel;

void RenderContextTest::SetUp() {
    common_ = std::make_unique<TarnvellGL::TarnvellGL_EffectCommonData>();
    render_ = std::make_unique<TarnvellGL::TarnvellGL_EffectRenderData>();
    // Shared like every render thread's context, so the tests run on the OpenGL 3.3 core path.
    ASSERT_NO_THROW(common_->OpenHiddenContext(nullptr));
    ASSERT_NO_THROW(render_->OpenHiddenContext(common_.get()));
    // Core profile: no default vertex array or other legacy help that could hide a fault.
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // GL_CONTEXT_CORE_PROFILE_BIT is bit 1 of the profile mask, so a compatibility context gives 0
    // here and stops the test before any pass runs.
    ASSERT_EQ(profile & 1, 1) << "the render context is not a core-profile context";
    ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

// Released in reverse order of creation: the render holder, whose context shares with the common
// one, goes first.
void RenderContextTest::TearDown() {
    render_.reset();
    common_.reset();
}

GLenum TakeGLErrors() {
    const GLenum first = glGetError();
    if (first == GL_NO_ERROR) {
        return first;
    }
    // Drains at most 16 more errors, so a context that keeps reporting errors cannot hang the
    // test; only the first one is returned.
    for (int guard = 0; guard < 16 && glGetError() != GL_NO_ERROR; ++guard) {
    }
    return first;
}

ScopedTexture::ScopedTexture() {
    glGenTextures(1, &id_);
}

ScopedTexture::~ScopedTexture() {
    glDeleteTextures(1, &id_);
}

namespace {

// Writes each texel as alpha, red, green, blue into the R, G, B, A components. ReadFramebuffer
// reads them back in that same order, so Texel fields round-trip one to one.
std::vector<float> ToFloats(const Image& image) {
    std::vector<float> data;
    data.reserve(image.texels.size() * 4);
    for (const Texel& t : image.texels) {
        data.push_back(static_cast<float>(t.alpha));
        data.push_back(static_cast<float>(t.red));
        data.push_back(static_cast<float>(t.green));
        data.push_back(static_cast<float>(t.blue));
    }
    return data;
}

void SetFloat(GLuint program, const char* name, float value) {
    glUniform1f(glGetUniformLocation(program, name), value);
}

void SetInt(GLuint program, const char* name, int value) {
    glUniform1i(glGetUniformLocation(program, name), value);
}

void SetVec2(GLuint program, const char* name, float x, float y) {
    const float value[2] = {x, y};
    glUniform2fv(glGetUniformLocation(program, name), 1, value);
}

void SetMatrix(GLuint program, const glm::mat4& matrix) {
    // Column-major data with the transpose flag, as the render passes upload it.
    glUniformMatrix4fv(glGetUniformLocation(program, "xform"), 1, GL_TRUE, glm::value_ptr(matrix));
}

// The clear to transparent black makes any pixel the draw does not cover read back as Texel{},
// which the transform test relies on outside the placed input.
void OpenPass(TarnvellGL::TarnvellGL_EffectRenderData& renderData, GLuint framebuffer, GLuint source) {
    glBindVertexArray(renderData.quadVertexArray);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindTexture(GL_TEXTURE_2D, source);
    glViewport(0, 0, renderData.width, renderData.height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace

std::unique_ptr<ScopedTexture> UploadImage(const Image& image, shader_reference::Wrap wrap) {
    auto texture = std::make_unique<ScopedTexture>();
    const GLint wrapMode = static_cast<GLint>(
        wrap == shader_reference::Wrap::MirroredRepeat ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_BORDER);
    glBindTexture(GL_TEXTURE_2D, texture->id());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
    // A linear minifying filter needs no mipmaps, so level 0 alone makes the texture complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
    const std::vector<float> data = ToFloats(image);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA32F), image.width, image.height, 0, GL_RGBA,
                 GL_FLOAT, data.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// glTexSubImage2D only rewrites existing storage; the texture must already be at least the image's
// size, as RebuildRenderTargets makes it.
void FillTexture(GLuint texture, const Image& image) {
    const std::vector<float> data = ToFloats(image);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, data.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

Image ReadFramebuffer(GLuint framebuffer, int width, int height) {
    // The size is cast to size_t before multiplying, so the int product cannot overflow.
    std::vector<float> data(static_cast<size_t>(width) * height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Row 0 of the readback is the bottom row, as row 0 of an upload is. Images therefore compare
    // row for row without flipping.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, data.data());
    Image image(width, height);
    for (size_t i = 0; i < image.texels.size(); ++i) {
        image.texels[i] = Texel{data[i * 4], data[i * 4 + 1], data[i * 4 + 2], data[i * 4 + 3]};
    }
    return image;
}

shader_reference::ChannelParams AsReferenceParams(const ChannelUniforms& u) {
    shader_reference::ChannelParams p;
    p.aspect = u.aspect;
    p.rot = u.rot;
    p.scale = u.scale;
    p.posX = u.posX;
    p.posY = u.posY;
    p.mode = u.mode;
    p.multiplier = u.multiplier;
    return p;
}

void RunChannelPass(TarnvellGL::TarnvellGL_EffectRenderData& renderData, GLuint inputTexture,
                    const ChannelUniforms& u, const glm::mat4& xform) {
    OpenPass(renderData, renderData.framebuffers[0], inputTexture);
    const GLuint program = renderData.channelProgram;
    glUseProgram(program);
    SetFloat(program, "aspectF", u.aspect);
    SetFloat(program, "offsetRot", u.rot);
    SetFloat(program, "offsetScale", u.scale);
    SetVec2(program, "offsetPos", u.posX, u.posY);
    SetInt(program, "mode", u.mode);
    SetFloat(program, "multiplier16bit", u.multiplier);
    SetMatrix(program, xform);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

void RunBlurPass(TarnvellGL::TarnvellGL_EffectRenderData& renderData, GLuint program, GLuint sourceTexture,
                 GLuint targetFramebuffer, float radius, int steps, int mode) {
    // glUniform calls act on the current program, so it is made current before any uniform is set.
    glUseProgram(program);
    SetFloat(program, "radius", radius);
    SetInt(program, "steps", steps);
    SetInt(program, "mode", mode);
    // res is the target size in pixels.
    SetVec2(program, "res", static_cast<float>(renderData.width), static_cast<float>(renderData.height));
    SetMatrix(program, glm::mat4(1.0f));
    OpenPass(renderData, targetFramebuffer, sourceTexture);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

double MaxDifference(const Image& a, const Image& b, std::string* where) {
    if (a.width != b.width || a.height != b.height) {
        *where = "images of different sizes";
        // HUGE_VAL fails any EXPECT_LE tolerance the tests use.
        return HUGE_VAL;
    }
    // Starting below zero makes the first pixel always fill `where`, even when every difference is
    // 0. An empty image returns -1 and leaves `where` unchanged.
    double worst = -1.0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const Texel& p = a.at(x, y);
            const Texel& q = b.at(x, y);
            // The worst component counts, e.g. (1, 0.5, 0, 0) against (1, 0.4, 0, 0.05) gives
            // about 0.1 from red, not 0.15 summed.
            const double d = std::max({std::fabs(p.alpha - q.alpha), std::fabs(p.red - q.red),
                                       std::fabs(p.green - q.green), std::fabs(p.blue - q.blue)});
            if (d > worst) {
                worst = d;
                std::ostringstream text;
                text << "at (" << x << ", " << y << "): (" << p.alpha << ", " << p.red << ", " << p.green
                     << ", " << p.blue << ") against (" << q.alpha << ", " << q.red << ", " << q.green << ", "
                     << q.blue << ")";
                *where = text.str();
            }
        }
    }
    return worst;
}

} // namespace shader_gl_test
