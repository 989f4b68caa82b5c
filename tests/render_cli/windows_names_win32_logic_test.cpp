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

// Both separators are accepted; a bare name's directory is "."; a root keeps its trailing
// separator ("C:\\", "\\"), a drive-relative name keeps only "C:", and a UNC path keeps its server
// and share as the directory.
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
    // Each case checks both halves of the same path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(render_cli::DirectoryOf(c.path), c.directory);
        EXPECT_EQ(render_cli::BaseNameOf(c.path), c.baseName);
    }
}

// Each row gives an input, an output and a raw path; the last column is the expected refusal,
// empty where the row is accepted.
TEST(WindowsNames, OutputsNamedWithBackslashesOrTheNulDevice) {
    // The relative files made below land in the scratch directory, as the empty check on
    // dir.Path() later relies on.
    ScratchWorkingDir dir;
    std::ofstream("in.png") << "input";
    std::filesystem::create_directory("sub");
    // ".\\in.png" and "sub\\..\\in.png" are different spellings that name the existing input and
    // must be caught as such.
    ExpectVerdicts({
        {"in.png", ".\\in.png", "", "the output '.\\in.png' would overwrite the input 'in.png'"},
        {"in.png", "sub\\..\\in.png", "", "the output 'sub\\..\\in.png' would overwrite the input 'in.png'"},
        {"", "out.png", "sub\\..\\out.png", "--raw: 'sub\\..\\out.png' is also the output PNG 'out.png'"},
        {"in.png", "out.png", "sub\\out.png", ""},
        // A device is written into, not replaced.
        {"NUL", "NUL", "", ""},
    });
}

// Windows takes a name in any case and drops its trailing dots and spaces: two outputs that differ only so
// would be one file, the second written over the first.
TEST(WindowsNames, OutputsThatWindowsResolvesToOneFileAreRefused) {
    // Names differing only in case, or in trailing dots and spaces, are one file on Windows.
    ScratchWorkingDir dir;
    std::ofstream("in.png") << "input";
    std::filesystem::create_directory("sub");
    // "x4.png. ." loses its trailing dots and spaces to become "x4.png", which matches "X4.Png"
    // apart from case; "x6.png.raw" and "x7.pn" differ in more than that and are accepted.
    ExpectVerdicts({
        {"in.png", "x1.png", "X1.PNG", "--raw: 'X1.PNG' is also the output PNG 'x1.png'"},
        {"in.png", "x2.png", "x2.png.", "--raw: 'x2.png.' is also the output PNG 'x2.png'"},
        {"in.png", "x3.png", "x3.png ", "--raw: 'x3.png ' is also the output PNG 'x3.png'"},
        {"in.png", "x4.png. .", "X4.Png", "--raw: 'X4.Png' is also the output PNG 'x4.png. .'"},
        {"in.png", "sub\\x5.png", "SUB\\X5.PNG", "--raw: 'SUB\\X5.PNG' is also the output PNG 'sub\\x5.png'"},
        {"in.png", "IN.PNG.", "", "the output 'IN.PNG.' would overwrite the input 'in.png'"},
        {"in.png", "x6.png", "x6.png.raw", ""},
        {"in.png", "x7.png", "x7.pn", ""},
    });
}

// A pending write to NUL must go straight to the device, leaving no temporary file in the working
// directory.
TEST(WindowsNames, TheNulDeviceIsWrittenIntoNotReplaced) {
    ScratchWorkingDir dir;
    {
        render_cli::PendingFile pending("NUL");
        std::fputs("discarded", pending.Stream());
        pending.Commit();
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "no temporary file";
}

// "sub/name.txt" must come back with backslashes: "\\sub\\name.txt" is 13 characters, the tail
// that is compared; the test program's own name beside itself must then be an existing regular
// file.
TEST(WindowsNames, ThisProgramsDirectoryIsFound) {
    const std::string beside = render_cli::BesideThisProgram("sub/name.txt");
    ASSERT_FALSE(beside.empty());
    EXPECT_EQ(beside.substr(beside.size() - 13), "\\sub\\name.txt") << "the system's separators";
    const std::string self = render_cli::BesideThisProgram("render_files_logic_test.exe");
    EXPECT_EQ(render_cli::InspectFile(self).kind, render_cli::FileKind::kRegular) << self;
}

} // namespace
