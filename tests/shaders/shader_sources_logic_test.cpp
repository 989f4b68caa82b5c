// The embedded strings must be the GLSL files byte for byte, each starting the way the drivers and the
// program builds expect.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "opengl/shader_sources.h"

namespace {

std::string ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct EmbeddedSource {
    const char* file;
    const std::string* text;
};

const EmbeddedSource kSources[] = {
    {"vertex_shader.vert", &TarnvellGL::kVertexShaderSource},
    {"fragment_shader.frag", &TarnvellGL::kChannelFragmentSource},
    {"blur_x.frag", &TarnvellGL::kBlurXFragmentSource},
    {"blur_y.frag", &TarnvellGL::kBlurYFragmentSource},
};

TEST(EmbeddedShaderSources, AreTheFilesByteForByte) {
    for (const EmbeddedSource& source : kSources) {
        const std::string onDisk =
            ReadFileBytes(std::string(TARNVELL_SOURCE_DIR) + "/opengl/GLSL_files/" + source.file);
        EXPECT_EQ(*source.text, onDisk) << source.file;
        // No NUL inside: the programs are compiled from the NUL-terminated text.
        EXPECT_EQ(source.text->find('\0'), std::string::npos) << source.file;
    }
}

TEST(EmbeddedShaderSources, BeginWithTwoEmptyLinesThenTheVersion) {
    for (const EmbeddedSource& source : kSources) {
        EXPECT_EQ(source.text->rfind("\n\n#version 330\n", 0), 0u) << source.file;
    }
}

TEST(EmbeddedShaderSources, BlurPassesDifferOnlyInTheTapAxis) {
    // Swapping the one offset line of the x pass must give the y pass exactly.
    const std::string xOffset = "vec2(float(i) * (radius / res.x / float(steps)), 0.0)";
    const std::string yOffset = "vec2(0.0, float(i) * (radius / res.y / float(steps)))";
    std::string swapped = TarnvellGL::kBlurXFragmentSource;
    const size_t at = swapped.find(xOffset);
    ASSERT_NE(at, std::string::npos);
    swapped.replace(at, xOffset.size(), yOffset);
    EXPECT_EQ(swapped, TarnvellGL::kBlurYFragmentSource);
}

} // namespace
