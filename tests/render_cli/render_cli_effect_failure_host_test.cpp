// tarnvell-render when the effect fails a render for a cause of its own: the last line names the effect's
// code without claiming a cause the code does not tell, and the effect's own messages give the cause.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "render/png_io.h"
#include "render_cli_run.h"

namespace {

using namespace render_cli_test;

// Wider or taller than the largest texture of any OpenGL driver (16384 on llvmpipe, 32768 on the largest
// GPUs), and no larger than a PNG the renderer reads: the driver refuses the textures with an invalid
// value, and the frame fails with the effect's code 4, though no memory ran out.
TEST(RenderCli, APictureLargerThanOpenGLsLargestTextureIsNotCalledOutOfMemory) {
    ScratchDir dir;
    struct Case {
        const char* name;
        int width;
        int height;
    };
    const Case cases[] = {{"wide", 65535, 1}, {"tall", 1, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngImage picture;
        picture.width = c.width;
        picture.height = c.height;
        picture.channels = 1;
        picture.samples.assign(static_cast<size_t>(c.width) * c.height, 128);
        render_cli::WritePng(dir.File("in.png"), picture);
        const RunResult run = RunRenderer(dir, {"in.png", "out.png"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(
            run.OwnErrorLines(),
            std::vector<std::string>{"tarnvell-render: the effect returned error 4 (out of memory, or any "
                                     "failure of the effect's own) for smart render"})
            << run.err;
        EXPECT_NE(run.err.find("INVALID_VALUE"), std::string::npos) << "the driver's report\n" << run.err;
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"in.png"});
    }
}

} // namespace
