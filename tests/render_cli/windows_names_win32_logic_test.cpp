// The names only Windows gives a file: backslashes, drive letters and the NUL device.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "output_guard_cases.h"
#include "render/file_system.h"
#include "render/pending_file.h"

namespace {

using render_cli_test::ExpectVerdicts;
using render_cli_test::ScratchWorkingDir;

TEST(WindowsNames, DirectoryAndBaseNameKeepRootsAndDrives) {
    struct Case {
        const char* path;
        const char* directory;
        const char* baseName;
    };
    const Case cases[] = {
        {"out.png", ".", "out.png"},
        {"sub\\out.png", "sub", "out.png"},
        {"sub/out.png", "sub", "out.png"},
        {"C:\\dir\\out.png", "C:\\dir", "out.png"},
        // "C:" alone would be the drive's current directory, not its root.
        {"C:\\out.png", "C:\\", "out.png"},
        {"C:out.png", "C:", "out.png"},
        {"\\out.png", "\\", "out.png"},
        {"\\\\server\\share\\out.png", "\\\\server\\share", "out.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(render_cli::DirectoryOf(c.path), c.directory);
        EXPECT_EQ(render_cli::BaseNameOf(c.path), c.baseName);
    }
}

TEST(WindowsNames, OutputsNamedWithBackslashesOrTheNulDevice) {
    ScratchWorkingDir dir;
    std::ofstream("in.png") << "input";
    std::filesystem::create_directory("sub");
    ExpectVerdicts({
        {"in.png", ".\\in.png", "", "the output '.\\in.png' would overwrite the input 'in.png'"},
        {"in.png", "sub\\..\\in.png", "", "the output 'sub\\..\\in.png' would overwrite the input 'in.png'"},
        {"", "out.png", "sub\\..\\out.png", "--raw: 'sub\\..\\out.png' is also the output PNG 'out.png'"},
        {"in.png", "out.png", "sub\\out.png", ""},
        // A device is written into, not replaced.
        {"NUL", "NUL", "", ""},
    });
}

TEST(WindowsNames, TheNulDeviceIsWrittenIntoNotReplaced) {
    ScratchWorkingDir dir;
    {
        render_cli::PendingFile pending("NUL");
        std::fputs("discarded", pending.Stream());
        pending.Commit();
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "no temporary file";
}

TEST(WindowsNames, ThisProgramsDirectoryIsFound) {
    const std::string beside = render_cli::BesideThisProgram("sub/name.txt");
    ASSERT_FALSE(beside.empty());
    EXPECT_EQ(beside.substr(beside.size() - 13), "\\sub\\name.txt") << "the system's separators";
    const std::string self = render_cli::BesideThisProgram("render_files_logic_test.exe");
    EXPECT_EQ(render_cli::InspectFile(self).kind, render_cli::FileKind::kRegular) << self;
}

} // namespace
