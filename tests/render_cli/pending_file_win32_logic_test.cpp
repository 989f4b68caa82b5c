// Output files on Windows, whose file systems measure a name in UTF-16 units.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "output_guard_cases.h"
#include "render/pending_file.h"

namespace {

using render_cli_test::ReadText;
using render_cli_test::ScratchWorkingDir;

// The longest name the current folder's volume takes; 0 when it cannot be found.
size_t LongestNameHere() {
    wchar_t folder[MAX_PATH * 4] = {};
    wchar_t volume[MAX_PATH * 4] = {};
    DWORD longest = 0;
    if (GetCurrentDirectoryW(MAX_PATH * 4, folder) == 0 ||
        !GetVolumePathNameW(folder, volume, MAX_PATH * 4) ||
        !GetVolumeInformationW(volume, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0)) {
        return 0;
    }
    return longest;
}

std::set<std::string> EntriesHere() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A name as long as the volume allows (255 units on NTFS, and under Wine), given relative to the current
// folder, is written, though its temporary file's name cannot be that name with a suffix added.
TEST(PendingFile, ANameAsLongAsTheVolumeAllowsIsWritten) {
    const ScratchWorkingDir dir;
    const size_t longest = LongestNameHere();
    if (longest < 40) {
        GTEST_SKIP() << "the longest name here is " << longest;
    }
    // The temporary name's suffix (".tmp-" and two numbers) is at most 26 characters.
    const std::string names[] = {std::string(longest - 27, 'a'), std::string(longest - 5, 'b'),
                                 std::string(longest, 'c')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        {
            render_cli::PendingFile pending(name);
            std::fputs("long", pending.Stream());
            pending.Commit();
        }
        EXPECT_EQ(ReadText(name), "long");
        EXPECT_EQ(EntriesHere(), std::set<std::string>{name}) << "no temporary file left";
        std::remove(name.c_str());
    }
}

} // namespace
