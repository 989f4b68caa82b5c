// The outputs never overwrite the input or each other, whatever names lead to them. The names through
// symbolic links and devices are in output_guard_posix_logic_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "output_guard_cases.h"

namespace {

using render_cli_test::ExpectVerdicts;
using render_cli_test::ScratchWorkingDir;

TEST(OutputGuard, OutputsThatNameTheInputOrEachOtherAreRefused) {
    ScratchWorkingDir dir;
    std::ofstream("in.png") << "input";
    std::ofstream("copy.png") << "input";
    std::filesystem::create_directory("sub");
    std::filesystem::create_hard_link("in.png", "hard.png");

    ExpectVerdicts({
        {"in.png", "./in.png", "", "the output './in.png' would overwrite the input 'in.png'"},
        {"in.png", dir.Path() + "/in.png", "",
         "the output '" + dir.Path() + "/in.png' would overwrite the input 'in.png'"},
        {"in.png", "sub/../in.png", "", "the output 'sub/../in.png' would overwrite the input 'in.png'"},
        {"in.png", "hard.png", "", "the output 'hard.png' would overwrite the input 'in.png'"},
        {"in.png", "out.png", "./in.png", "--raw: './in.png' would overwrite the input 'in.png'"},
        // Outputs that do not exist yet: the same name in the same directory.
        {"in.png", "out.png", "./out.png", "--raw: './out.png' is also the output PNG 'out.png'"},
        {"", "out.png", "sub/../out.png", "--raw: 'sub/../out.png' is also the output PNG 'out.png'"},
        {"in.png", "copy.png", "", ""},
        {"in.png", "out.png", "sub/out.png", ""},
        {"", "in.png", "", ""}, // the test pattern has no file to protect
    });
}

} // namespace
