// Reading a whole text file into a NUL-terminated buffer, as the file-based program build does.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"

#include "opengl/gl_base.h"

namespace {

class TextFileTest : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    tarnvell_test::TempFolder temp_{"tarnvell_text_file_"};
    std::string folder_ = temp_.Path();
};

using TextBuffer = std::unique_ptr<char[]>;

// Text mode on Windows reads a carriage return and line feed pair as one line feed; on Linux it
// translates nothing, so carriage returns are kept.
#ifdef _WIN32
const char* const kCrLfTextRead = "line one\nline two\n";
#else
const char* const kCrLfTextRead = "line one\r\nline two\r\n";
#endif

TEST_F(TextFileTest, GivesTheBytesFollowedByANul) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"empty file", "", ""},
        {"plain text", "#version 330\nvoid main() {}\n", "#version 330\nvoid main() {}\n"},
        {"CR LF line ends", "line one\r\nline two\r\n", kCrLfTextRead},
        // A lone carriage return is not a line end in either text mode.
        {"lone CR", "a\rb", "a\rb"},
        {"no final line end", "abc", "abc"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = Write("file" + std::to_string(n++) + ".txt", c.bytes);
        TextBuffer text(TarnvellGL::ReadWholeTextFile(path));
        ASSERT_NE(text, nullptr) << c.what;
        EXPECT_EQ(std::string(text.get()), c.expected) << c.what;
    }
}

TEST_F(TextFileTest, GivesNullForWhatCannotBeReadAsAFile) {
    EXPECT_EQ(TextBuffer(TarnvellGL::ReadWholeTextFile(folder_ + "/missing.txt")), nullptr);
    EXPECT_EQ(TextBuffer(TarnvellGL::ReadWholeTextFile("")), nullptr);
    // A directory opens for reading on Linux and reports the largest offset as its length; on Windows
    // it does not open.
    EXPECT_EQ(TextBuffer(TarnvellGL::ReadWholeTextFile(folder_)), nullptr);
}

} // namespace
