// Program builds on a real context: what is printed for failed compiles and links, what is kept, and the
// file-based helpers.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "opengl/shader_sources.h"
#include "temp_folder.h"
#include "tests/shaders/gl_test_context.h"

namespace shader_gl_test {
namespace {

using namespace gl;

// A minimal pair that compiles and links: position at location 0 and a constant white output.
const char* const kGoodVertex = R"(#version 330
layout(location = 0) in vec3 geoPos;
void main() { gl_Position = vec4(geoPos, 1.0); }
)";
const char* const kGoodFragment = R"(#version 330
out vec4 FragColour;
void main() { FragColour = vec4(1.0); }
)";
// Uses an undeclared name, so the vertex stage fails to compile even though it is valid GLSL 330
// otherwise.
const char* const kBadVertex = R"(#version 330
void main() { gl_Position = notDeclared; }
)";
// The same undeclared-name failure, in the fragment stage only.
const char* const kBadFragment = R"(#version 330
out vec4 FragColour;
void main() { FragColour = alsoNotDeclared; }
)";

// Many separate mistakes, so that the driver's log runs far past 511 characters.
std::string FragmentWithManyErrors() {
    // Forty declarations, each naming an undeclared identifier. Log length depends on the driver,
    // so the cut test first asserts the log exceeds 511 characters.
    std::string source = "#version 330\nout vec4 FragColour;\nvoid main() {\n";
    for (int i = 0; i < 40; ++i) {
        source += "    float value" + std::to_string(i) + " = undeclaredName" + std::to_string(i) + ";\n";
    }
    return source + "    FragColour = vec4(1.0);\n}\n";
}

// The driver's whole compile log of a source, fetched with a buffer large enough for all of it.
std::string FullCompileLog(GLenum type, const std::string& source) {
    // Compiles the source on its own, outside the layer, so its log can be compared with what the
    // build prints.
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating null. The extra zero-filled byte keeps the buffer
    // terminated even when the length is 0, which gives an empty string.
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    return std::string(log.data());
}

// The program's info log as the driver holds it after its last link.
std::string ProgramLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    // Sized the same way as FullCompileLog, but reads the program's link log.
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    return std::string(log.data());
}

bool Linked(GLuint program) {
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked != 0;
}

// Captures what BuildProgramFromSource prints; program is passed by reference and holds the
// resulting id afterwards.
std::string Build(GLuint& program, const char* vertex, const char* fragment) {
    testing::internal::CaptureStdout();
    TarnvellGL::BuildProgramFromSource(program, vertex, fragment);
    return testing::internal::GetCapturedStdout();
}

using ShaderProgramsTest = RenderContextTest;

TEST_F(ShaderProgramsTest, GoodSourcesLinkSilently) {
    GLuint program = 0;
    EXPECT_EQ(Build(program, kGoodVertex, kGoodFragment), "");
    ASSERT_NE(program, 0u);
    EXPECT_TRUE(Linked(program));
    // The shaders were let go: they live on only as the program's attachments.
    GLint attached = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    // Two attached shaders. The file-based build below instead leaves none attached.
    EXPECT_EQ(attached, 2);
    glDeleteProgram(program);
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

TEST_F(ShaderProgramsTest, EmbeddedSourcesLinkSilently) {
    // The three fragment sources the passes use, each paired with the shared vertex source.
    const std::string* fragments[] = {&TarnvellGL::kChannelFragmentSource, &TarnvellGL::kBlurXFragmentSource,
                                      &TarnvellGL::kBlurYFragmentSource};
    for (const std::string* fragment : fragments) {
        GLuint program = 0;
        EXPECT_EQ(Build(program, TarnvellGL::kVertexShaderSource.c_str(), fragment->c_str()), "");
        EXPECT_TRUE(Linked(program));
        glDeleteProgram(program);
    }
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

TEST_F(ShaderProgramsTest, ProgramsExposeTheInterfaceThePassesSetByName) {
    // The passes set each uniform with a call of a fixed type; a uniform of another type, or one that the
    // driver cannot find, would make that set fail or do nothing.
    struct Uniform {
        const char* name;
        GLenum type;
    };
    const std::vector<Uniform> channelUniforms = {{"videoTexture", GL_SAMPLER_2D}, {"aspectF", GL_FLOAT},
                                                  {"offsetRot", GL_FLOAT},         {"offsetScale", GL_FLOAT},
                                                  {"offsetPos", GL_FLOAT_VEC2},    {"mode", GL_INT},
                                                  {"multiplier16bit", GL_FLOAT},   {"xform", GL_FLOAT_MAT4}};
    const std::vector<Uniform> blurUniforms = {
        {"videoTexture", GL_SAMPLER_2D}, {"radius", GL_FLOAT}, {"steps", GL_INT},
        {"res", GL_FLOAT_VEC2},          {"mode", GL_INT},     {"xform", GL_FLOAT_MAT4}};
    // Rebuilding the targets is what creates the three programs checked here.
    TarnvellGL::RebuildRenderTargets(renderData(), 2, 2);
    struct Program {
        const char* what;
        GLuint id;
        const std::vector<Uniform>* uniforms;
    };
    for (const Program& p : {Program{"channel", renderData().channelProgram, &channelUniforms},
                             Program{"blur x", renderData().blurXProgram, &blurUniforms},
                             Program{"blur y", renderData().blurYProgram, &blurUniforms}}) {
        SCOPED_TRACE(p.what);
        ASSERT_TRUE(Linked(p.id));
        GLint count = 0;
        glGetProgramiv(p.id, GL_ACTIVE_UNIFORMS, &count);
        // The active uniform count must equal the list's size, so no unlisted uniform is active
        // either.
        EXPECT_EQ(count, static_cast<GLint>(p.uniforms->size()));
        for (const Uniform& u : *p.uniforms) {
            // The location proves the name resolves for glUniform calls. The separate index is
            // needed because glGetActiveUniform takes an index, not a location.
            const GLint location = glGetUniformLocation(p.id, u.name);
            ASSERT_GE(location, 0) << u.name;
            GLuint index = GL_INVALID_INDEX;
            const char* name = u.name;
            glGetUniformIndices(p.id, 1, &name, &index);
            ASSERT_NE(index, GL_INVALID_INDEX) << u.name;
            GLint size = 0;
            GLenum type = GL_NONE;
            // Only the type is compared; the buffer just receives the name.
            char buffer[64];
            glGetActiveUniform(p.id, index, sizeof(buffer), nullptr, &size, &type, buffer);
            EXPECT_EQ(type, u.type) << u.name;
        }
        // The sampler is never set by the passes: it reads unit 0.
        GLint unit = -1;
        // GL sets a uniform to 0 at link time, so an untouched sampler reads texture unit 0.
        glGetUniformiv(p.id, glGetUniformLocation(p.id, "videoTexture"), &unit);
        EXPECT_EQ(unit, 0);
        // Locations 0 and 1 match the quad's position and UV layout.
        EXPECT_EQ(glGetAttribLocation(p.id, "geoPos"), 0);
        EXPECT_EQ(glGetAttribLocation(p.id, "geoUVs"), 1);
    }
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

TEST_F(ShaderProgramsTest, FailedCompilePrintsItsLogThenTheLinkLogThenPendingErrors) {
    struct Case {
        const char* what;
        const char* vertex;
        const char* fragment;
        const char* message;
        const char* failingSource;
        GLenum failingType;
    };
    const Case cases[] = {
        {"vertex", kBadVertex, kGoodFragment, "ERROR::SHADER::VERTEX::COMPILATION_FAILED\n", kBadVertex,
         GL_VERTEX_SHADER},
        {"fragment", kGoodVertex, kBadFragment, "ERROR::SHADER::FRAG::COMPILATION_FAILED\n", kBadFragment,
         GL_FRAGMENT_SHADER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The driver's log is fetched separately for an exact comparison. It must stay under 512
        // characters, or the build would print it cut.
        const std::string compileLog = FullCompileLog(c.failingType, c.failingSource);
        ASSERT_FALSE(compileLog.empty());
        ASSERT_LT(compileLog.size(), 512u);
        // An error left pending before the build comes out under the build's own drain.
        glEnable(static_cast<GLenum>(0x7FFF));
        GLuint program = 0;
        const std::string printed = Build(program, c.vertex, c.fragment);

        // The output must begin with the stage message, the whole compile log, and then a newline.
        const std::string compilePart = std::string(c.message) + compileLog + "\n";
        EXPECT_EQ(printed.rfind(compilePart, 0), 0u) << printed;
        // Bounded by min, so a short output gives an empty rest instead of substr throwing
        // out_of_range.
        const std::string rest = printed.substr(std::min(compilePart.size(), printed.size()));
        const std::string linkMessage = "ERROR::SHADER::PROGRAM_LINKING_FAILED\n";
        const std::string drainLine =
            "INVALID_ENUM | " + std::string(TarnvellGL::kGlBaseSourcePath) + " (561)\n";
        EXPECT_EQ(rest.rfind(linkMessage, 0), 0u) << rest;
        ASSERT_GE(rest.size(), linkMessage.size() + drainLine.size());
        // The pending INVALID_ENUM comes last, under the program build's drain tag.
        EXPECT_EQ(rest.substr(rest.size() - drainLine.size()), drainLine) << rest;
        // The link log ends its own line before the drain line.
        EXPECT_EQ(rest[rest.size() - drainLine.size() - 1], '\n') << rest;
        // Between them, the program's own link log: the failed compile does not stop the link.
        const std::string linkLog = ProgramLog(program);
        ASSERT_FALSE(linkLog.empty());
        ASSERT_LT(linkLog.size(), 512u);
        // The remainder must be exactly the link message, the link log, a newline and the drain
        // line, with nothing else.
        EXPECT_EQ(rest, linkMessage + linkLog + "\n" + drainLine);
        // Only the failing stage is reported.
        EXPECT_EQ(printed.find("COMPILATION_FAILED", compilePart.size()), std::string::npos) << printed;

        // The id is kept although the link failed.
        EXPECT_NE(program, 0u);
        // The id still names a live program object, though an unlinked one.
        EXPECT_TRUE(glIsProgram(program) == GL_TRUE);
        EXPECT_FALSE(Linked(program));
        glDeleteProgram(program);
        EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
    }
}

// The printed log is cut to its first 511 characters and followed by a newline and the link
// message. For example, a 2000-character log prints only its first 511.
TEST_F(ShaderProgramsTest, LongLogIsCutTo511Characters) {
    const std::string source = FragmentWithManyErrors();
    const std::string fullLog = FullCompileLog(GL_FRAGMENT_SHADER, source);
    // Checks the premise first, because a driver with terse logs would leave nothing to cut.
    ASSERT_GT(fullLog.size(), 511u) << "the driver's log is too short to test the cut";
    GLuint program = 0;
    const std::string printed = Build(program, kGoodVertex, source.c_str());
    const std::string expected = "ERROR::SHADER::FRAG::COMPILATION_FAILED\n" + fullLog.substr(0, 511) + "\n" +
                                 "ERROR::SHADER::PROGRAM_LINKING_FAILED\n";
    EXPECT_EQ(printed.rfind(expected, 0), 0u) << printed;
    glDeleteProgram(program);
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

// A null vertex source is reported as a vertex compile failure followed by a link failure.
TEST_F(ShaderProgramsTest, MissingSourceTextFailsLikeAnEmptyOne) {
    GLuint program = 0;
    const std::string printed = Build(program, nullptr, kGoodFragment);
    EXPECT_EQ(printed.rfind("ERROR::SHADER::VERTEX::COMPILATION_FAILED\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("ERROR::SHADER::PROGRAM_LINKING_FAILED\n"), std::string::npos) << printed;
    glDeleteProgram(program);
    // Any errors the null source raised are discarded without being checked.
    TakeGLErrors();
}

TEST_F(ShaderProgramsTest, ProgramThatFailedToLinkIsKeptByLaterRebuilds) {
    GLuint broken = 0;
    Build(broken, kBadVertex, kGoodFragment);
    ASSERT_NE(broken, 0u);
    // Drains the broken build's errors so they do not come out inside the captured rebuilds.
    TakeGLErrors();
    // A non-zero but unlinked id is placed in the holder; across two frames it is neither replaced
    // nor relinked, and nothing is printed.
    renderData().channelProgram = broken;
    for (int frame = 0; frame < 2; ++frame) {
        testing::internal::CaptureStdout();
        TarnvellGL::RebuildRenderTargets(renderData(), 4, 4);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "frame " << frame;
        EXPECT_EQ(renderData().channelProgram, broken);
        EXPECT_FALSE(Linked(renderData().channelProgram));
        EXPECT_TRUE(Linked(renderData().blurXProgram));
        EXPECT_TRUE(Linked(renderData().blurYProgram));
    }
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

TEST_F(ShaderProgramsTest, BindSamplerTextureUsesUnitZero) {
    GLuint program = 0;
    const char* fragment = R"(#version 330
uniform sampler2D videoTexture;
out vec4 FragColour;
void main() { FragColour = texture(videoTexture, vec2(0.5)); }
)";
    Build(program, kGoodVertex, fragment);
    ASSERT_TRUE(Linked(program));
    const GLint location = glGetUniformLocation(program, "videoTexture");
    ASSERT_GE(location, 0);
    glUseProgram(program);
    // Points the sampler at unit 5 and makes unit 3 active, so the check passes only if the call
    // sets both back to 0.
    glUniform1i(location, 5);
    glActiveTexture(GL_TEXTURE3);
    ScopedTexture texture;

    TarnvellGL::BindSamplerTexture(program, texture.id(), "videoTexture");
    GLint value = -1;
    glGetUniformiv(program, location, &value);
    EXPECT_EQ(value, 0);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, static_cast<GLint>(GL_TEXTURE0));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The texture is bound on unit 0, the unit made active by the call.
    EXPECT_EQ(static_cast<GLuint>(bound), texture.id());
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);

    try {
        // Cast to GLuint, -1 is the largest name and is not a texture here; the call is expected
        // to throw a shader fault.
        TarnvellGL::BindSamplerTexture(program, static_cast<GLuint>(-1), "videoTexture");
        // Reached only when the call returns instead of throwing.
        ADD_FAILURE() << "texture -1 must throw";
    } catch (const TarnvellGL::TarnvellGL_Fault& fault) {
        EXPECT_EQ(fault.faultCode, TarnvellGL::FaultShader);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glDeleteProgram(program);
}

class ProgramFilesTest : public RenderContextTest {
  protected:
    // The temporary ofstream flushes and closes at the end of its statement, so the file is
    // complete before its path is returned.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // The build either returns a program or throws fault 6; gives the fault code (0 when none) and
    // what was printed.
    int TryBuild(const std::string& vertexPath, const std::string& fragmentPath, GLuint* program,
                 std::string* printed) {
        // code stays 0 when the build returns. Stdout is read after the catch, so text printed
        // before a throw is captured too.
        int code = 0;
        testing::internal::CaptureStdout();
        try {
            *program = TarnvellGL::BuildProgramFromFiles(vertexPath, fragmentPath);
        } catch (const TarnvellGL::TarnvellGL_Fault& fault) {
            code = fault.faultCode;
        }
        *printed = testing::internal::GetCapturedStdout();
        return code;
    }
    // temp_ is declared before folder_, so it is constructed first and its Path() is ready when
    // folder_ is initialised.
    tarnvell_test::TempFolder temp_{"tarnvell_program_files_"};
    std::string folder_ = temp_.Path();
};

// Names made after `before` that still name a shader or program: what a failed build left behind.
int LeftoverObjects(GLuint before) {
    int count = 0;
    // Checks the eight names after before; each one still a shader or a program counts.
    for (GLuint id = before + 1; id <= before + 8; ++id) {
        count += (glIsShader(id) == GL_TRUE || glIsProgram(id) == GL_TRUE) ? 1 : 0;
    }
    return count;
}

TEST_F(ProgramFilesTest, BuildsFromFilesWithNamedAttributes) {
    const std::string vertex = Write("v.vert", R"(#version 330
in vec3 Position;
in vec2 UVs;
out vec2 uv;
void main() { uv = UVs; gl_Position = vec4(Position, 1.0); }
)");
    const std::string fragment = Write("f.frag", R"(#version 330
in vec2 uv;
out vec4 FragColour;
void main() { FragColour = vec4(uv, 0.0, 1.0); }
)");
    GLuint program = 0;
    std::string printed;
    ASSERT_EQ(TryBuild(vertex, fragment, &program, &printed), 0);
    EXPECT_EQ(printed, "");
    ASSERT_NE(program, 0u);
    EXPECT_TRUE(Linked(program));
    // The program gets locations 0 and 1 for Position and UVs, although the source declares
    // neither.
    EXPECT_EQ(glGetAttribLocation(program, "Position"), 0);
    EXPECT_EQ(glGetAttribLocation(program, "UVs"), 1);
    GLint attached = -1;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    // No shaders are attached after the file build, whereas the source build above leaves two.
    EXPECT_EQ(attached, 0);
    glDeleteProgram(program);
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

TEST_F(ProgramFilesTest, FailuresThrowShaderFaultAndLeaveNothingBehind) {
    const std::string goodVertex = Write("good.vert", kGoodVertex);
    const std::string goodFragment = Write("good.frag", kGoodFragment);
    const std::string badVertex = Write("bad.vert", kBadVertex);
    const std::string badFragment = Write("bad.frag", kBadFragment);
    // Compiles, but a stage without main() cannot be linked.
    const std::string unlinkableFragment = Write("no_main.frag", R"(#version 330
out vec4 FragColour;
void helper() { FragColour = vec4(1.0); }
)");
    // A path inside the temp folder that is never written.
    const std::string missing = folder_ + "/missing.vert";
    struct Case {
        const char* what;
        std::string vertex;
        std::string fragment;
        const char* printedStart; // null: nothing printed
    };
    // Missing files throw without printing; compile and link failures print their message and then
    // a log.
    const Case cases[] = {
        {"missing vertex file", missing, goodFragment, nullptr},
        {"missing fragment file", goodVertex, missing, nullptr},
        {"vertex compile", badVertex, goodFragment, "ERROR::SHADER::VERTEX::COMPILATION_FAILED\n"},
        {"fragment compile", goodVertex, badFragment, "ERROR::SHADER::FRAG::COMPILATION_FAILED\n"},
        {"link", goodVertex, unlinkableFragment, "ERROR::PROGRAM::COMPILATION_FAILED\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh shader name marks where the scan for leftovers starts; it is deleted at the end
        // of each case.
        const GLuint before = glCreateShader(GL_VERTEX_SHADER);
        GLuint program = 0;
        std::string printed;
        EXPECT_EQ(TryBuild(c.vertex, c.fragment, &program, &printed), TarnvellGL::FaultShader);
        // program stays 0 because the assignment never happens when the build throws.
        EXPECT_EQ(program, 0u);
        if (c.printedStart == nullptr) {
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_EQ(printed.rfind(c.printedStart, 0), 0u) << printed;
            // Longer than the message plus one character, so some log text follows the message.
            EXPECT_GT(printed.size(), std::string(c.printedStart).size() + 1) << "log missing";
            // The empty check keeps back() from being called on an empty string.
            EXPECT_EQ(printed.empty() ? '\0' : printed.back(), '\n');
        }
        EXPECT_EQ(LeftoverObjects(before), 0);
        glDeleteShader(before);
        EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
    }
}

// Runs a scope in another working directory and returns to the one before.
class WorkingDirectory {
  public:
    // The working directory is changed in the constructor and restored by the destructor. The
    // error_code overload means a failed restore does not throw from the destructor.
    explicit WorkingDirectory(const std::filesystem::path& path)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path previous_;
};

// The shader folder is named relative to the project root, where a developer runs the host from.
TEST_F(ProgramFilesTest, ReloadBuildsTheChannelProgramFromTheShaderFolder) {
    // The shader folder is found relative to the working directory, so the test moves to the
    // source root for its whole scope.
    const WorkingDirectory projectRoot(TARNVELL_SOURCE_DIR);
    testing::internal::CaptureStdout();
    TarnvellGL::RebuildRenderTargets(renderData(), 4, 4);
    // The rebuild's output is discarded; it only has to create the programs first.
    testing::internal::GetCapturedStdout();
    const GLuint old = renderData().channelProgram;
    ASSERT_NE(old, 0u);

    testing::internal::CaptureStdout();
    // The reload must print nothing and put a new, linked channel program in the holder.
    TarnvellGL::ReloadProgramFromFolder(renderData());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no compile or link log";

    const GLuint reloaded = renderData().channelProgram;
    ASSERT_NE(reloaded, 0u);
    EXPECT_TRUE(Linked(reloaded));
    // The reload deletes the program it replaces.
    EXPECT_FALSE(glIsProgram(old) == GL_TRUE) << "the old program is deleted";
    // The channel pass's own uniforms and the vertex stage's transform: it is the channel program, built
    // from the vertex and channel sources in the folder.
    for (const char* uniform :
         {"offsetPos", "offsetRot", "offsetScale", "aspectF", "multiplier16bit", "xform"}) {
        EXPECT_NE(glGetUniformLocation(reloaded, uniform), -1) << uniform;
    }
    EXPECT_EQ(TakeGLErrors(), GL_NO_ERROR);
}

} // namespace
} // namespace shader_gl_test
