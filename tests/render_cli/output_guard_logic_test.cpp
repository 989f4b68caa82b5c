// The outputs never overwrite the input or each other, whatever names lead to them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testhost/output_guard.h"

namespace {

// A scratch directory that is the working directory while it lives, so that relative names can be tried.
class ScratchWorkingDir {
  public:
    ScratchWorkingDir() {
        char pattern[] = "/tmp/tarnvell-guard-test-XXXXXX";
        path_ = mkdtemp(pattern);
        char previous[PATH_MAX];
        previous_ = getcwd(previous, sizeof(previous));
        EXPECT_EQ(chdir(path_.c_str()), 0);
    }
    ~ScratchWorkingDir() {
        EXPECT_EQ(chdir(previous_.c_str()), 0);
        std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
};

TEST(OutputGuard, OutputsThatNameTheInputOrEachOtherAreRefused) {
    ScratchWorkingDir dir;
    std::ofstream("in.png") << "input";
    std::ofstream("copy.png") << "input";
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(symlink("in.png", "link.png"), 0);
    ASSERT_EQ(link("in.png", "hard.png"), 0);
    ASSERT_EQ(symlink("out.png", "dangling.png"), 0);

    struct Case {
        std::string input, output, raw;
        std::string message; // empty: accepted
    };
    const Case cases[] = {
        {"in.png", "./in.png", "", "the output './in.png' would overwrite the input 'in.png'"},
        {"in.png", dir.Path() + "/in.png", "",
         "the output '" + dir.Path() + "/in.png' would overwrite the input 'in.png'"},
        {"in.png", "sub/../in.png", "", "the output 'sub/../in.png' would overwrite the input 'in.png'"},
        {"in.png", "link.png", "", "the output 'link.png' would overwrite the input 'in.png'"},
        {"link.png", "in.png", "", "the output 'in.png' would overwrite the input 'link.png'"},
        {"in.png", "hard.png", "", "the output 'hard.png' would overwrite the input 'in.png'"},
        {"in.png", "out.png", "./in.png", "--raw: './in.png' would overwrite the input 'in.png'"},
        // Outputs that do not exist yet: the same name in the same directory.
        {"in.png", "out.png", "./out.png", "--raw: './out.png' is also the output PNG 'out.png'"},
        {"in.png", "out.png", "dangling.png", "--raw: 'dangling.png' is also the output PNG 'out.png'"},
        {"", "out.png", "sub/../out.png", "--raw: 'sub/../out.png' is also the output PNG 'out.png'"},
        {"in.png", "copy.png", "", ""},
        {"in.png", "out.png", "sub/out.png", ""},
        {"", "in.png", "", ""}, // the test pattern has no file to protect
        // A device is written into, not replaced.
        {"/dev/null", "/dev/null", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " " + c.output + " --raw " + c.raw);
        render_cli::RenderOptions options;
        options.inputPath = c.input;
        options.outputPath = c.output;
        options.rawPath = c.raw;
        try {
            render_cli::RefuseOutputsOverTheInput(options);
            EXPECT_EQ(c.message, "") << "accepted";
        } catch (const render_cli::UsageError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

} // namespace
