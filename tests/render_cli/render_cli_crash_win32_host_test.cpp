// A crash that no handler takes (an unhandled exception) removes the renderer's temporary files and passes
// the exception on to the filter that was there before, which ends the process with the exception's code.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "render_cli_run.h"

namespace {

using namespace render_cli_test;

TEST(RenderCliCrash, AnUnhandledExceptionRemovesTheTemporaryFile) {
    ScratchDir dir;
    const tarnvell_test::ChildRun run =
        tarnvell_test::RunChild(dir.Path(), TARNVELL_CRASH_HELPER_PATH, {dir.File("out.png")});
    EXPECT_EQ(run.exitCode, -1) << "ended by the exception\n" << run.out << run.err;
    EXPECT_NE(run.out.find(".out.png.tmp-"), std::string::npos) << "the file was made\n"
                                                                << run.out << run.err;
    EXPECT_EQ(dir.Entries(), std::set<std::string>{}) << run.out;
}

} // namespace
