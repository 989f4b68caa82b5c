// Compiling and linking the effect's programs from the embedded sources, and the file-based program
// helpers that the effect itself does not use.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include <glbinding/gl/gl.h>

#include "opengl/gl_base.h"

namespace TarnvellGL {

namespace {

// The program build drains pending OpenGL errors under this line of the layer's chief source, so that
// its lines read the same wherever the build runs.
constexpr int32_t kProgramBuildDrainLine = 561;
// One buffer serves all three logs of a build; the driver cuts a longer log to 511 characters.
constexpr gl::GLsizei kBuildLogSize = 512;
// The file-based build keeps longer logs.
constexpr gl::GLsizei kFileBuildLogSize = 4096;

constexpr const char* kVertexCompileFailed = "ERROR::SHADER::VERTEX::COMPILATION_FAILED\n";
constexpr const char* kFragmentCompileFailed = "ERROR::SHADER::FRAG::COMPILATION_FAILED\n";
constexpr const char* kLinkFailed = "ERROR::SHADER::PROGRAM_LINKING_FAILED\n";
constexpr const char* kFileLinkFailed = "ERROR::PROGRAM::COMPILATION_FAILED\n";

// Deletes the shader when the scope ends unless handed on; a deleted shader that is still attached lives
// on with its program.
class ScopedShader {
  public:
    explicit ScopedShader(gl::GLenum type) : id_(gl::glCreateShader(type)) {}
    ~ScopedShader() {
        if (id_ != 0) {
            gl::glDeleteShader(id_);
        }
    }
    ScopedShader(const ScopedShader&) = delete;
    ScopedShader& operator=(const ScopedShader&) = delete;
    gl::GLuint id() const { return id_; }

  private:
    gl::GLuint id_;
};

class ScopedProgram {
  public:
    ScopedProgram() : id_(gl::glCreateProgram()) {}
    ~ScopedProgram() {
        if (id_ != 0) {
            gl::glDeleteProgram(id_);
        }
    }
    ScopedProgram(const ScopedProgram&) = delete;
    ScopedProgram& operator=(const ScopedProgram&) = delete;
    gl::GLuint id() const { return id_; }
    gl::GLuint Release() {
        const gl::GLuint id = id_;
        id_ = 0;
        return id;
    }

  private:
    gl::GLuint id_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool CompiledOK(gl::GLuint shader) {
    gl::GLint status = 0;
    gl::glGetShaderiv(shader, gl::GL_COMPILE_STATUS, &status);
    return status != 0;
}

bool LinkedOK(gl::GLuint program) {
    gl::GLint status = 0;
    gl::glGetProgramiv(program, gl::GL_LINK_STATUS, &status);
    return status != 0;
}

// The log is printed up to its NUL; emptied first so that a failed fetch prints nothing stale.
void PrintShaderLog(gl::GLuint shader, const char* message, char* log, gl::GLsizei logSize) {
    log[0] = '\0';
    gl::glGetShaderInfoLog(shader, logSize, nullptr, log);
    std::cout << message << log << std::endl;
}

void PrintProgramLog(gl::GLuint program, const char* message, char* log, gl::GLsizei logSize) {
    log[0] = '\0';
    gl::glGetProgramInfoLog(program, logSize, nullptr, log);
    std::cout << message << log << std::endl;
}

void CompileFromText(gl::GLuint shader, const char* text) {
    // A missing text compiles as an empty one, which fails with the driver's log, instead of crashing it.
    const char* source = text != nullptr ? text : "";
    gl::glShaderSource(shader, 1, &source, nullptr);
    gl::glCompileShader(shader);
}

void CompileFromFile(const ScopedShader& shader, const std::string& path, const char* failureMessage) {
    std::unique_ptr<char[]> text(ReadWholeTextFile(path));
    if (!text) {
        throw TarnvellGL_Fault(FaultShader);
    }
    CompileFromText(shader.id(), text.get());
    text.reset();
    if (!CompiledOK(shader.id())) {
        char log[kFileBuildLogSize];
        PrintShaderLog(shader.id(), failureMessage, log, kFileBuildLogSize);
        throw TarnvellGL_Fault(FaultShader);
    }
}

} // namespace

void BuildProgramFromSource(gl::GLuint& program, const char* vertexSource, const char* fragmentSource) {
    char log[kBuildLogSize];
    const gl::GLuint vertexShader = gl::glCreateShader(gl::GL_VERTEX_SHADER);
    const gl::GLuint fragmentShader = gl::glCreateShader(gl::GL_FRAGMENT_SHADER);
    CompileFromText(vertexShader, vertexSource);
    CompileFromText(fragmentShader, fragmentSource);

    // A failed compile does not stop the build: the link fails too and prints its own log.
    if (!CompiledOK(vertexShader)) {
        PrintShaderLog(vertexShader, kVertexCompileFailed, log, kBuildLogSize);
    }
    if (!CompiledOK(fragmentShader)) {
        PrintShaderLog(fragmentShader, kFragmentCompileFailed, log, kBuildLogSize);
    }

    // The id is stored before the link so that a program that fails to link is kept, not built again.
    program = gl::glCreateProgram();
    gl::glAttachShader(program, vertexShader);
    gl::glAttachShader(program, fragmentShader);
    gl::glLinkProgram(program);
    if (!LinkedOK(program)) {
        PrintProgramLog(program, kLinkFailed, log, kBuildLogSize);
    }

    DrainGLErrors(kGlBaseSourcePath, kProgramBuildDrainLine);

    gl::glDeleteShader(vertexShader);
    gl::glDeleteShader(fragmentShader);
}

void BindSamplerTexture(gl::GLuint program, gl::GLuint texture, const std::string& uniformName) {
    if (texture == static_cast<gl::GLuint>(-1)) {
        throw TarnvellGL_Fault(FaultShader);
    }
    gl::glActiveTexture(gl::GL_TEXTURE0);
    gl::glBindTexture(gl::GL_TEXTURE_2D, texture);
    // Sets the uniform of the program in use, which is meant to be the given one.
    gl::glUniform1i(gl::glGetUniformLocation(program, uniformName.c_str()), 0);
}

gl::GLuint BuildProgramFromFiles(const std::string& vertexPath, const std::string& fragmentPath) {
    // Every object made here is deleted again when a fault leaves, so a failed build loses nothing.
    ScopedShader vertexShader(gl::GL_VERTEX_SHADER);
    CompileFromFile(vertexShader, vertexPath, kVertexCompileFailed);
    ScopedShader fragmentShader(gl::GL_FRAGMENT_SHADER);
    CompileFromFile(fragmentShader, fragmentPath, kFragmentCompileFailed);

    ScopedProgram program;
    gl::glAttachShader(program.id(), vertexShader.id());
    gl::glAttachShader(program.id(), fragmentShader.id());
    gl::glBindAttribLocation(program.id(), 0, "Position");
    gl::glBindAttribLocation(program.id(), 1, "UVs");
    gl::glLinkProgram(program.id());
    if (!LinkedOK(program.id())) {
        char log[kFileBuildLogSize];
        PrintProgramLog(program.id(), kFileLinkFailed, log, kFileBuildLogSize);
        throw TarnvellGL_Fault(FaultShader);
    }
    gl::glDetachShader(program.id(), vertexShader.id());
    gl::glDetachShader(program.id(), fragmentShader.id());
    return program.Release();
}

void ReloadProgramFromFolder(TarnvellGL_EffectRenderData& renderData) {
    if (renderData.channelProgram != 0) {
        gl::glDeleteProgram(renderData.channelProgram);
        renderData.channelProgram = 0;
    }
    const std::string folder = TARNVELL_GLSL_FOLDER;
    renderData.channelProgram =
        BuildProgramFromFiles(folder + "vertex_shader.vert", folder + "fragment_shader.frag");
}

char* ReadWholeTextFile(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) {
        return nullptr;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        return nullptr;
    }
    const long length = std::ftell(file.get());
    // A directory opens but reports the largest offset as its length; no file of text is that long.
    if (length < 0 || length == LONG_MAX || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return nullptr;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!buffer) {
        return nullptr;
    }
    // Text mode may give fewer bytes than the length where line ends are translated.
    const size_t bytesRead = std::fread(buffer.get(), 1, static_cast<size_t>(length), file.get());
    if (std::ferror(file.get()) != 0) {
        return nullptr;
    }
    buffer[bytesRead] = '\0';
    return buffer.release();
}

} // namespace TarnvellGL
