// The output guard and the names only POSIX systems give a file: symbolic links, and devices under /dev.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "output_guard_cases.h"

namespace {

using render_cli_test::ExpectVerdicts;
using render_cli_test::ScratchWorkingDir;

TEST(OutputGuard, OutputsThroughSymbolicLinksAndDevices) {
    ScratchWorkingDir dir;
    std::ofstream("in.png") << "input";
    ASSERT_EQ(symlink("in.png", "link.png"), 0);
    ASSERT_EQ(symlink("out.png", "dangling.png"), 0);

    ExpectVerdicts({
        {"in.png", "link.png", "", "the output 'link.png' would overwrite the input 'in.png'"},
        {"link.png", "in.png", "", "the output 'in.png' would overwrite the input 'link.png'"},
        {"in.png", "out.png", "dangling.png", "--raw: 'dangling.png' is also the output PNG 'out.png'"},
        // A device is written into, not replaced.
        {"/dev/null", "/dev/null", "", ""},
    });
}

} // namespace
