// Fault texts and the OpenGL error drain's lines, without an OpenGL context: the drain is fed scripted
// error codes, including ones a driver cannot be made to raise on demand.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "opengl/gl_base.h"
#include "opengl/gl_error_drain.h"

namespace {

using TarnvellGL::DrainGLErrorsFrom;
using TarnvellGL::FaultText;

TEST(FaultTextTest, EveryCodeHasItsTextAndOthersAreUnknown) {
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {0, "OK"},
        {1, "OS specific calls failed!"},
        {2, "OS specific unloading error!"},
        {3, "OpenGL resources failed to load!"},
        {4, "OpenGL resources failed to un-load!"},
        {5, "Appropriate OpenGL extensions not found!"},
        {6, "Shader Error!"},
        {7, "Unknown TarnvellGL error!"},
        {8, "Unknown Error Code!"},
        {-1, "Unknown Error Code!"},
        {INT32_MIN, "Unknown Error Code!"},
        {INT32_MAX, "Unknown Error Code!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FaultText(c.code), c.text) << "code " << c.code;
    }
}

// Runs the drain over a script of codes (GL_NO_ERROR is appended) and returns what it printed, how
// many codes it asked for and what it reported.
struct DrainRun {
    std::string printed;
    size_t codesAsked;
    TarnvellGL::DrainedGLErrors found;
};

DrainRun DrainScript(std::vector<gl::GLenum> script, const char* path, int32_t line) {
    script.push_back(gl::GL_NO_ERROR);
    // Codes after the first GL_NO_ERROR must never be asked for; this one would show up as a line.
    script.push_back(gl::GL_INVALID_ENUM);
    size_t next = 0;
    testing::internal::CaptureStdout();
    const TarnvellGL::DrainedGLErrors found =
        DrainGLErrorsFrom([&] { return script.at(next++); }, path, line);
    return {testing::internal::GetCapturedStdout(), next, found};
}

TEST(DrainGLErrorsTest, PrintsOneLinePerPendingCodeUntilNoneIsLeft) {
    const char* const path = "/src/opengl/gl_base.cpp";
    const struct {
        const char* what;
        std::vector<gl::GLenum> codes;
        std::string expected;
    } cases[] = {
        {"nothing pending", {}, ""},
        {"every named code, in the order returned",
         {gl::GLenum(0x0500), gl::GLenum(0x0501), gl::GLenum(0x0502), gl::GLenum(0x0503), gl::GLenum(0x0504),
          gl::GLenum(0x0505), gl::GLenum(0x0506)},
         "INVALID_ENUM | /src/opengl/gl_base.cpp (561)\n"
         "INVALID_VALUE | /src/opengl/gl_base.cpp (561)\n"
         "INVALID_OPERATION | /src/opengl/gl_base.cpp (561)\n"
         "STACK_OVERFLOW | /src/opengl/gl_base.cpp (561)\n"
         "STACK_UNDERFLOW | /src/opengl/gl_base.cpp (561)\n"
         "OUT_OF_MEMORY | /src/opengl/gl_base.cpp (561)\n"
         "INVALID_FRAMEBUFFER_OPERATION | /src/opengl/gl_base.cpp (561)\n"},
        // A lost context (0x0507) and any other unnamed code print neither a name nor the value.
        {"codes outside the table",
         {gl::GLenum(0x0507), gl::GLenum(0x0502), gl::GLenum(0x1234)},
         " | /src/opengl/gl_base.cpp (561)\n"
         "INVALID_OPERATION | /src/opengl/gl_base.cpp (561)\n"
         " | /src/opengl/gl_base.cpp (561)\n"},
    };
    for (const auto& c : cases) {
        const DrainRun run = DrainScript(c.codes, path, 561);
        EXPECT_EQ(run.printed, c.expected) << c.what;
        EXPECT_EQ(run.codesAsked, c.codes.size() + 1) << c.what << ": stops at the first GL_NO_ERROR";
    }
}

// What the drain reports over everything it drained: an out-of-memory anywhere in the drain is reported,
// also when other errors follow it. A driver that keeps several error flags returns them one after
// another, and the render must not lose the out-of-memory among them.
TEST(DrainGLErrorsTest, ReportsAnyErrorAndAnOutOfMemoryWhereverItComes) {
    const gl::GLenum outOfMemory = gl::GLenum(0x0505);
    const struct {
        const char* what;
        std::vector<gl::GLenum> codes;
        bool any;
        bool outOfMemory;
    } cases[] = {
        {"nothing pending", {}, false, false},
        {"one error other than out of memory", {gl::GLenum(0x0502)}, true, false},
        {"several others", {gl::GLenum(0x0500), gl::GLenum(0x0506), gl::GLenum(0x0507)}, true, false},
        {"out of memory alone", {outOfMemory}, true, true},
        {"out of memory followed by another error", {outOfMemory, gl::GLenum(0x0502)}, true, true},
        {"out of memory followed by unnamed codes",
         {outOfMemory, gl::GLenum(0x0507), gl::GLenum(0x1234)},
         true,
         true},
        {"out of memory after another error", {gl::GLenum(0x0501), outOfMemory}, true, true},
        {"out of memory between others", {gl::GLenum(0x0500), outOfMemory, gl::GLenum(0x0506)}, true, true},
    };
    for (const auto& c : cases) {
        const DrainRun run = DrainScript(c.codes, "tarnvell.cpp", 711);
        EXPECT_EQ(run.found.any, c.any) << c.what;
        EXPECT_EQ(run.found.outOfMemory, c.outOfMemory) << c.what;
        EXPECT_EQ(run.codesAsked, c.codes.size() + 1) << c.what << ": every code drained";
    }
}

TEST(DrainGLErrorsTest, LinePrintsTheCallersLineAsDecimalAndSurvivesANullPath) {
    EXPECT_EQ(DrainScript({gl::GLenum(0x0501)}, "tarnvell.cpp", -12).printed,
              "INVALID_VALUE | tarnvell.cpp (-12)\n");
    // A null path prints as empty and leaves the stream usable for the lines that follow.
    EXPECT_EQ(DrainScript({gl::GLenum(0x0500)}, nullptr, 7).printed, "INVALID_ENUM |  (7)\n");
    EXPECT_EQ(DrainScript({gl::GLenum(0x0500)}, "after", 8).printed, "INVALID_ENUM | after (8)\n");
}

TEST(GlBaseSourcePathTest, NamesTheLayersChiefSource) {
    const std::string path = TarnvellGL::kGlBaseSourcePath;
    ASSERT_GE(path.size(), std::string("gl_base.cpp").size());
    EXPECT_EQ(path.substr(path.size() - std::string("gl_base.cpp").size()), "gl_base.cpp");
}

} // namespace
