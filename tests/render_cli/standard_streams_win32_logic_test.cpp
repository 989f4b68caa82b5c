// Which of the renderer's streams is a terminal on Windows: only a console is, where a progress line can
// be rewritten in place; the C runtime counts every character device as one.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "render/standard_streams.h"
#include "scratch_dir.h"

namespace {

TEST(StandardStreamsWin32, NeitherTheNulDeviceNorAFileIsATerminal) {
    render_cli_test::ScratchDir dir;
    for (const std::string& name : {std::string("NUL"), dir.File("progress.txt")}) {
        SCOPED_TRACE(name);
        FILE* stream = std::fopen(name.c_str(), "w");
        ASSERT_NE(stream, nullptr);
        EXPECT_FALSE(render_cli::IsTerminal(stream));
        std::fclose(stream);
    }
}

} // namespace
