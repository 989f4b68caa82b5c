// The per-frame render targets, quad and programs of a render-thread holder, as OpenGL reports them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/shaders/gl_test_context.h"

namespace shader_gl_test {
namespace {

using namespace gl;

// Binds the texture, reads one level-0 value and binds 0 again, so each check leaves GL_TEXTURE_2D
// unbound for the next. The value starts at -1, so a query that writes nothing fails the check
// instead of passing as a plausible 0.
GLint TextureLevelParameter(GLuint texture, GLenum name) {
    GLint value = -1;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Uses the same bind, query and unbind steps, but reads sampling state such as filters and wrap
// modes, which belongs to the texture object rather than to one level.
GLint TextureParameter(GLuint texture, GLenum name) {
    GLint value = -1;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Reads one integer of global state, such as the current framebuffer, vertex array or program
// binding. It stays -1 if the query writes nothing.
GLint Integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// Counts occurrences that do not overlap, because each search restarts past the end of the last
// match. For example, "aa" in "aaa" counts 1, and three "Framebuffer bad.\n" lines count 3.
int CountOf(const std::string& text, const std::string& line) {
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) {
        ++count;
    }
    return count;
}

// The fixture rebuilds the shared renderData() holder in place; each test then checks the
// resulting GL objects directly rather than through the layer.
class RenderTargetsTest : public RenderContextTest {
  protected:
    // Rebuilds and returns what the rebuild printed.
    std::string Rebuild(uint16_t width, uint16_t height) {
        // Stdout is captured because the rebuild reports incomplete framebuffers by printing; the
        // tests treat an empty string as all three targets being complete.
        testing::internal::CaptureStdout();
        TarnvellGL::RebuildRenderTargets(renderData(), width, height);
        return testing::internal::GetCapturedStdout();
    }
};

// Uses a 7 by 5 size rather than a square, so a swapped width and height fails the size checks.
TEST_F(RenderTargetsTest, MakesThreeFloatTargetsOfTheSize) {
    EXPECT_EQ(Rebuild(7, 5), "");
    // Asserted before any query, so an error raised by the rebuild is not blamed on a later query.
    ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR);
    EXPECT_EQ(renderData().width, 7);
    EXPECT_EQ(renderData().height, 5);
    for (int i = 0; i < 3; ++i) {
        // Labels any failure inside the loop with the index of its target.
        SCOPED_TRACE("target " + std::to_string(i));
        const GLuint texture = renderData().colourTextures[i];
        const GLuint framebuffer = renderData().framebuffers[i];
        ASSERT_TRUE(glIsTexture(texture) == GL_TRUE);
        ASSERT_TRUE(glIsFramebuffer(framebuffer) == GL_TRUE);
        EXPECT_EQ(TextureLevelParameter(texture, GL_TEXTURE_WIDTH), 7);
        EXPECT_EQ(TextureLevelParameter(texture, GL_TEXTURE_HEIGHT), 5);
        // The targets must be 32-bit float RGBA; a lower-precision format would still be complete
        // and pass every other check here.
        EXPECT_EQ(TextureLevelParameter(texture, GL_TEXTURE_INTERNAL_FORMAT), static_cast<GLint>(GL_RGBA32F));
        EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MIN_FILTER), static_cast<GLint>(GL_LINEAR));
        EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MAG_FILTER), static_cast<GLint>(GL_LINEAR));
        // Both axes mirror. The rebuild test below spoils WRAP_S and MIN_FILTER on the old
        // textures to prove these values are set afresh.
        EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_S), static_cast<GLint>(GL_MIRRORED_REPEAT));
        EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_T), static_cast<GLint>(GL_MIRRORED_REPEAT));

        // Completeness is checked with each target bound; the loop leaves the last one bound.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GL_FRAMEBUFFER_COMPLETE);
        GLint attached = 0;
        // The colour attachment must be the texture with the same index, so framebuffers[i]
        // renders into colourTextures[i].
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
        EXPECT_EQ(static_cast<GLuint>(attached), texture);
        GLint level = -1;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &level);
        EXPECT_EQ(level, 0);
        GLint depthType = -1;
        // The targets are colour-only, so GL reports the depth attachment's object type as
        // GL_NONE.
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depthType);
        EXPECT_EQ(depthType, static_cast<GLint>(GL_NONE));
        ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR);
    }
    // Six distinct objects.
    std::vector<GLuint> ids(renderData().framebuffers, renderData().framebuffers + 3);
    // std::unique returns end only when no two adjacent sorted names are equal, which means no
    // name repeats among the three.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<GLuint> textures(renderData().colourTextures, renderData().colourTextures + 3);
    std::sort(textures.begin(), textures.end());
    EXPECT_EQ(std::unique(textures.begin(), textures.end()), textures.end());
}

// The quad has four vertices of five floats each: 4 × 5 × 4 bytes gives the 80 checked below.
TEST_F(RenderTargetsTest, MakesTheQuadWithItsAttributeLayout) {
    Rebuild(4, 4);
    ASSERT_NE(renderData().quadVertexArray, 0u);
    ASSERT_NE(renderData().quadVertexBuffer, 0u);
    glBindBuffer(GL_ARRAY_BUFFER, renderData().quadVertexBuffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 80);
    GLint usage = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(usage, static_cast<GLint>(GL_STATIC_DRAW));
    float data[20] = {};
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(data), data);
    // Each vertex holds x, y, z and then u, v. The corners (-1,-1), (-1,1), (1,1) and (1,-1) map
    // to uv (0,0), (0,1), (1,1) and (1,0), so the quad covers clip space with matching texture
    // corners.
    const float expected[20] = {-1, -1, 0, 0, 0, -1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, -1, 0, 1, 0};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(data[i], expected[i]) << "float " << i;
    }

    glBindVertexArray(renderData().quadVertexArray);
    struct Attribute {
        GLuint index;
        GLint components;
        uintptr_t offset;
    };
    // Position is at location 0 with three floats at offset 0. UVs are at location 1 with two
    // floats, starting after the 3 × 4 = 12 bytes of position.
    for (const Attribute& a : {Attribute{0, 3, 0}, Attribute{1, 2, 12}}) {
        SCOPED_TRACE("attribute " + std::to_string(a.index));
        GLint value = -1;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
        EXPECT_EQ(value, 1);
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &value);
        EXPECT_EQ(value, a.components);
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &value);
        EXPECT_EQ(value, static_cast<GLint>(GL_FLOAT));
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
        EXPECT_EQ(value, 0);
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &value);
        // A stride of 20 is one whole vertex: five floats of 4 bytes.
        EXPECT_EQ(value, 20);
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &value);
        EXPECT_EQ(static_cast<GLuint>(value), renderData().quadVertexBuffer);
        // The pointer is seeded with a non-zero value, so an output the query never wrote cannot
        // pass for attribute 0's offset of 0.
        void* pointer = reinterpret_cast<void*>(1);
        glGetVertexAttribPointerv(a.index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), a.offset);
    }
    glBindVertexArray(0);
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

TEST_F(RenderTargetsTest, LeavesTheBindingsAsAFrameExpects) {
    // A program in use before stays in use: the rebuild neither uses nor unbinds one.
    Rebuild(4, 4);
    // A program is made current between two rebuilds, so the checks below see exactly which
    // bindings the second rebuild changes.
    glUseProgram(renderData().blurXProgram);
    Rebuild(5, 3);
    // Index 2, the last target made, stays bound, so whatever runs next draws into it until it
    // binds another.
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_FRAMEBUFFER_BINDING)), renderData().framebuffers[2]);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(Integer(GL_VERTEX_ARRAY_BINDING), 0);
    // The vertex array is unbound, but the quad's buffer stays bound to GL_ARRAY_BUFFER.
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_ARRAY_BUFFER_BINDING)), renderData().quadVertexBuffer);
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_CURRENT_PROGRAM)), renderData().blurXProgram);
    // Clears the program binding so the checks that follow start with no program in use.
    glUseProgram(0);
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

TEST_F(RenderTargetsTest, EveryRebuildRemakesTargetsAndQuadButKeepsThePrograms) {
    Rebuild(6, 6);
    GLuint oldFramebuffers[3];
    GLuint oldTextures[3];
    // The names are copied before the rebuild overwrites the holder's arrays.
    std::memcpy(oldFramebuffers, renderData().framebuffers, sizeof(oldFramebuffers));
    std::memcpy(oldTextures, renderData().colourTextures, sizeof(oldTextures));
    const GLuint oldArray = renderData().quadVertexArray;
    const GLuint oldBuffer = renderData().quadVertexBuffer;
    const GLuint programs[3] = {renderData().channelProgram, renderData().blurXProgram,
                                renderData().blurYProgram};
    for (const GLuint program : programs) {
        // All three programs must exist and be linked after the first rebuild, because the ids are
        // compared after the second one.
        ASSERT_NE(program, 0u);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, 1);
    }

    // Spoil the old objects: a rebuild that kept any of them would hand the spoilt state on.
    for (int i = 0; i < 3; ++i) {
        // Each old texture gets REPEAT and NEAREST, which differ from the mirrored wrap and linear
        // filter the targets are made with.
        glBindTexture(GL_TEXTURE_2D, oldTextures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_REPEAT));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_NEAREST));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(oldArray);
    // Attribute 1 is disabled in the old array; a kept array would show it disabled when it is
    // read back below.
    glDisableVertexAttribArray(1);
    glBindVertexArray(0);
    const float junk[20] = {};
    glBindBuffer(GL_ARRAY_BUFFER, oldBuffer);
    // The old buffer is overwritten with zeros; a kept buffer would read 0 instead of -1 and 1 at
    // floats 5 and 9.
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(junk), junk);
    ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR);

    // The same size again: everything but the programs is deleted and made anew.
    EXPECT_EQ(Rebuild(6, 6), "");
    ASSERT_EQ(TakeGLErrors(), GL_NO_ERROR);
    // Each program id is unchanged, so the rebuild keeps non-zero programs.
    EXPECT_EQ(renderData().channelProgram, programs[0]);
    EXPECT_EQ(renderData().blurXProgram, programs[1]);
    EXPECT_EQ(renderData().blurYProgram, programs[2]);
    // Returns true when id is absent from the n names at old. Here it asks whether an old name is
    // missing from the new array.
    const auto isNew = [&](GLuint id, const GLuint* old, size_t n) {
        return std::find(old, old + n, id) == old + n;
    };
    for (int i = 0; i < 3; ++i) {
        // An old name that is not in use again must be gone.
        if (isNew(oldFramebuffers[i], renderData().framebuffers, 3)) {
            // GL may hand out a deleted name again, so an old name is tested only when the rebuild
            // did not reuse it. A reused name is covered by the parameter checks below.
            EXPECT_FALSE(glIsFramebuffer(oldFramebuffers[i]) == GL_TRUE)
                << "framebuffer " << oldFramebuffers[i];
        }
        if (isNew(oldTextures[i], renderData().colourTextures, 3)) {
            EXPECT_FALSE(glIsTexture(oldTextures[i]) == GL_TRUE) << "texture " << oldTextures[i];
        }
        glBindFramebuffer(GL_FRAMEBUFFER, renderData().framebuffers[i]);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GL_FRAMEBUFFER_COMPLETE);
    }
    // The same reuse reasoning applies to the vertex array and the buffer.
    if (renderData().quadVertexArray != oldArray) {
        EXPECT_FALSE(glIsVertexArray(oldArray) == GL_TRUE);
    }
    if (renderData().quadVertexBuffer != oldBuffer) {
        EXPECT_FALSE(glIsBuffer(oldBuffer) == GL_TRUE);
    }
    for (int i = 0; i < 3; ++i) {
        // The new textures carry the mirrored wrap and linear filter, not the spoilt values.
        EXPECT_EQ(TextureParameter(renderData().colourTextures[i], GL_TEXTURE_WRAP_S),
                  static_cast<GLint>(GL_MIRRORED_REPEAT));
        EXPECT_EQ(TextureParameter(renderData().colourTextures[i], GL_TEXTURE_MIN_FILTER),
                  static_cast<GLint>(GL_LINEAR));
    }
    glBindVertexArray(renderData().quadVertexArray);
    GLint enabled = 0;
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 1);
    glBindVertexArray(0);
    float data[20] = {};
    glBindBuffer(GL_ARRAY_BUFFER, renderData().quadVertexBuffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(data), data);
    EXPECT_EQ(data[5], -1.0f); // vertex 1's x
    EXPECT_EQ(data[9], 1.0f);  // vertex 1's v
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

TEST_F(RenderTargetsTest, RebuildsOnlyAProgramWhoseIdIsZero) {
    Rebuild(4, 4);
    const GLuint blurX = renderData().blurXProgram;
    const GLuint blurY = renderData().blurYProgram;
    // The program is deleted and its id zeroed, so only the channel program has a zero id when the
    // rebuild runs.
    glDeleteProgram(renderData().channelProgram);
    renderData().channelProgram = 0;
    EXPECT_EQ(Rebuild(4, 4), "");
    EXPECT_NE(renderData().channelProgram, 0u);
    GLint linked = 0;
    glGetProgramiv(renderData().channelProgram, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, 1);
    // The blur programs, whose ids were not zero, keep those ids.
    EXPECT_EQ(renderData().blurXProgram, blurX);
    EXPECT_EQ(renderData().blurYProgram, blurY);
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

TEST_F(RenderTargetsTest, EmptySizesReportEveryTargetBad) {
    struct Case {
        uint16_t width;
        uint16_t height;
    };
    // Each case has at least one side of zero: both, width only, or height only.
    for (const Case& c : {Case{0, 0}, Case{0, 5}, Case{5, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // One "Framebuffer bad." line per target, three in all, for each empty size.
        EXPECT_EQ(Rebuild(c.width, c.height), "Framebuffer bad.\nFramebuffer bad.\nFramebuffer bad.\n");
        // The holder records the requested size even when its targets are incomplete.
        EXPECT_EQ(renderData().width, c.width);
        EXPECT_EQ(renderData().height, c.height);
        for (int i = 0; i < 3; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, renderData().framebuffers[i]);
            EXPECT_NE(glCheckFramebufferStatus(GL_FRAMEBUFFER), GL_FRAMEBUFFER_COMPLETE);
        }
        // A rebuild at a usable size afterwards is whole again.
        EXPECT_EQ(Rebuild(3, 3), "");
        // The recovery rebuild raises no GL error.
        EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
    }
}

TEST_F(RenderTargetsTest, SizeBeyondTheDriverLimitIsReportedAndLeftForTheNextDrain) {
    // limit + 1 must fit in uint16_t, which is why the limit must be below 65535. For example, a
    // limit of 16384 asks for a width of 16385.
    const GLint limit = Integer(GL_MAX_TEXTURE_SIZE);
    ASSERT_GT(limit, 0);
    ASSERT_LT(limit, 65535) << "no 16-bit size exceeds this driver's limit";
    // A valid rebuild comes first, so the oversized one below is not the holder's first; the next
    // test covers that case.
    Rebuild(4, 4);
    const std::string printed = Rebuild(static_cast<uint16_t>(limit + 1), 1);
    // The lines are counted rather than compared to the whole output, so any other printed text
    // does not fail the check.
    EXPECT_EQ(CountOf(printed, "Framebuffer bad.\n"), 3) << printed;
    // The rebuild reads no error itself: the next drain finds it.
    testing::internal::CaptureStdout();
    // The drain prints each pending error with the source and number passed to it. The check below
    // expects "INVALID_VALUE | next_drain.cpp (42)".
    TarnvellGL::DrainGLErrors("next_drain.cpp", 42);
    const std::string drained = testing::internal::GetCapturedStdout();
    EXPECT_NE(drained.find("INVALID_VALUE | next_drain.cpp (42)\n"), std::string::npos) << drained;
    // After the drain nothing is left pending, which shows the drain took the error off GL's
    // queue.
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

TEST_F(RenderTargetsTest, OversizedFirstRebuildIsDrainedByTheProgramBuild) {
    // At a holder's first rebuild the program build's drain, under the layer's chief source and line 561,
    // is the next one.
    const GLint limit = Integer(GL_MAX_TEXTURE_SIZE);
    ASSERT_LT(limit, 65535);
    // Height is over the limit this time, and no earlier rebuild has run.
    const std::string printed = Rebuild(1, static_cast<uint16_t>(limit + 1));
    EXPECT_EQ(CountOf(printed, "Framebuffer bad.\n"), 3) << printed;
    // Confirms the drain's source constant names the gl_base source before the expected line is
    // built from it.
    ASSERT_NE(std::string(TarnvellGL::kGlBaseSourcePath).find("gl_base"), std::string::npos);
    const std::string drainLine =
        "INVALID_VALUE | " + std::string(TarnvellGL::kGlBaseSourcePath) + " (561)\n";
    // The oversized texture's INVALID_VALUE appears in this rebuild's own output, under the
    // program build's drain tag, rather than being left for a later drain.
    EXPECT_NE(printed.find(drainLine), std::string::npos) << printed;
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

} // namespace
} // namespace shader_gl_test
