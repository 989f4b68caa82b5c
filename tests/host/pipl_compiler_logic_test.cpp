// The property-list compiler as the build runs it: the project's description compiles to the section
// the host reads, and a faulty description stops the build with the line and the fault, writing nothing.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "shell_command.h"

namespace {

namespace fs = std::filesystem;

// Exit status of the shell command, plus everything the compiler wrote to its error stream, read
// back from the redirected file.
struct CompilerRun {
    int status;
    std::string errors;
};

class PiplCompilerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own folder under the build tree, named after the test, so the tests
        // don't share an output file.
        folder = fs::path(TARNVELL_BINARY_DIR) / "tests" / "host" /
                 ("pipl_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Emptied first so that an out.c or errors.txt left by an earlier run can't make a check
        // pass.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the compiler with the description and folder/out.c as arguments and sends its error
    // stream to errors.txt, then returns the status with that file's text; if the file was never
    // created, the stream reads as empty text.
    CompilerRun Compile(const fs::path& description) {
        const fs::path errors = folder / "errors.txt";
        const auto quoted = [](fs::path path) {
            // Each path is made native and then quoted, so a folder with spaces or backslash
            // separators reaches the shell as one word.
            return test_support::ShellQuoted(path.make_preferred().string());
        };
        const std::string command = quoted(TARNVELL_PIPL_COMPILER) + " " + quoted(description) + " " +
                                    quoted(folder / "out.c") + " 2> " + quoted(errors);
        const int status = test_support::RunShellCommand(command);
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        return {status, text.str()};
    }

    CompilerRun CompileText(const std::string& description) {
        const fs::path path = folder / "test.pipl";
        // The temporary stream is closed at the end of this statement, so the text is flushed to
        // disk before the compiler opens it.
        std::ofstream(path) << description;
        return Compile(path);
    }

    fs::path folder;
};

TEST_F(PiplCompilerTest, TheProjectDescriptionCompilesToTheResourceSection) {
    const CompilerRun run = Compile(fs::path(TARNVELL_SOURCE_DIR) / "resources" / "tarnvell.pipl");
    ASSERT_EQ(run.status, 0) << run.errors;
    std::ifstream in(folder / "out.c");
    std::stringstream source;
    source << in.rdbuf();
    EXPECT_NE(source.str().find("section(\".rsrc.PIPL.16000.1033\")"), std::string::npos);
    // 278 is the same byte count that the property-list tests check against the built module.
    EXPECT_NE(source.str().find("kPropertyList[278]"), std::string::npos);
    EXPECT_NE(source.str().find("used"), std::string::npos) << "the linker must keep the array";
}

struct BadDescription {
    const char* what;
    const char* text;
    const char* error;
};

TEST_F(PiplCompilerTest, AFaultyDescriptionStopsWithItsLineAndWritesNothing) {
    const BadDescription cases[] = {
        {"property before the resource line", "8BIM kind code eFKT\n",
         "line 1: the resource line must come before the properties"},
        {"short key", "resource PIPL 16000 1033\n8BIM kin code eFKT\n",
         "line 2: 'kin' is not a four-character code"},
        {"unknown type", "resource PIPL 16000 1033\n8BIM name text \"x\"\n",
         "line 2: unknown property type 'text'"},
        {"unquoted string", "resource PIPL 16000 1033\n# note\n8BIM name string Tarnvell\n",
         "line 3: expected a text in double quotes"},
        {"16-bit overflow", "resource PIPL 16000 1033\n8BIM eINF uint16 70000\n",
         "line 2: '70000' does not fit in 16 bits"},
        {"negative number", "resource PIPL 16000 1033\n8BIM eVER uint32 -1\n",
         "line 2: '-1' is not a number"},
        {"extra word", "resource PIPL 16000 1033\n8BIM eVER uint32 1 2\n", "line 2: unexpected word '2'"},
        {"no properties", "resource PIPL 16000 1033\n", "no properties"},
        {"second resource", "resource PIPL 16000 1033\nresource PIPL 1 1\n",
         "line 2: a second resource line"},
    };
    for (const BadDescription& bad : cases) {
        SCOPED_TRACE(bad.what);
        // Removed before each case, so its absence after the run shows that this case wrote
        // nothing and isn't left over from the case before.
        fs::remove(folder / "out.c");
        const CompilerRun run = CompileText(bad.text);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.errors.find(bad.error), std::string::npos) << run.errors;
        // Exactly one newline: the compiler reports one fault on one line and stops.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << "one line: " << run.errors;
        EXPECT_FALSE(fs::exists(folder / "out.c"));
    }
}

TEST_F(PiplCompilerTest, AMissingDescriptionIsNamed) {
    const CompilerRun run = Compile(folder / "absent.pipl");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find("absent.pipl: cannot be read"), std::string::npos) << run.errors;
}

} // namespace
