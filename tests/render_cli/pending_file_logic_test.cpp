// Output files appear whole or not at all.
// The cases that need symbolic links, FIFOs, devices, owners or permission bits are in
// pending_file_posix_logic_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "render/file_system.h"
#include "render/pending_file.h"
#include "scratch_dir.h"

namespace {

using render_cli_test::ReadText;
using render_cli_test::ScratchDir;

TEST(PendingFile, CommitReplacesTheTargetWithTheWrittenContent) {
    ScratchDir dir;
    const std::string target = dir.File("out.png");
    std::ofstream(target) << "old";
    {
        render_cli::PendingFile pending(target);
        std::fputs("new", pending.Stream());
        // Until the commit the written text is held in a separate temporary file, so the target
        // still reads as its old content.
        EXPECT_EQ(ReadText(target), "old") << "the target is untouched until the commit";
        pending.Commit();
    }
    EXPECT_EQ(ReadText(target), "new");
    // After the commit the directory holds only the target, with no temporary file left beside it.
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.png"});
    // A file made by an ordinary stream gets the permissions the process's umask allows, and the
    // committed file is compared against it.
    std::ofstream(dir.File("plain.png")) << "made as any program makes a file";
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::status(dir.File("plain.png")).permissions())
        << "the usual permissions, not the temporary file's 0600";
}

// One target did not exist and one did, and both leave scope without Commit. Flushing first puts
// the partial text on disk, so the destructors have real temporary files to remove.
TEST(PendingFile, WithoutCommitNothingIsLeftAndAnOldTargetStays) {
    ScratchDir dir;
    std::ofstream(dir.File("kept.png")) << "old";
    {
        render_cli::PendingFile fresh(dir.File("fresh.png"));
        render_cli::PendingFile kept(dir.File("kept.png"));
        std::fputs("partial", fresh.Stream());
        std::fputs("partial", kept.Stream());
        std::fflush(fresh.Stream());
        std::fflush(kept.Stream());
    }
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"kept.png"});
    EXPECT_EQ(ReadText(dir.File("kept.png")), "old");
}

TEST(PendingFile, AnUnwritablePlaceIsReportedWithTheTargetsName) {
    ScratchDir dir;
    // The directory 'missing' does not exist, so the constructor throws, naming the target and the
    // system's reason.
    const std::string target = dir.File("missing/out.png");
    try {
        render_cli::PendingFile pending(target);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot write '" + target + "': No such file or directory");
    }
}

TEST(PendingFile, AReadOnlyFileIsRefusedAndKept) {
    ScratchDir dir;
    const std::string target = dir.File("out.png");
    std::ofstream(target) << "old";
    // Taking the write bit from owner, group and others makes the file read-only for this user,
    // whichever class it falls in.
    std::filesystem::permissions(target,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    try {
        render_cli::PendingFile pending(target);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot write '" + target + "': the file is read-only for this user");
    }
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.png"});
}

TEST(PendingFile, ADirectoryIsRefused) {
    ScratchDir dir;
    try {
        // dir.File(".") names the scratch directory itself, and refusing it must leave nothing
        // inside.
        render_cli::PendingFile pending(dir.File("."));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot write '" + dir.File(".") + "': it is a directory");
    }
    EXPECT_TRUE(dir.Entries().empty());
}

// The temporary file's hidden name gives up the end of the target's name when both would not fit in one
// name, but never half a character of it.
TEST(PendingFile, TheTemporaryNameIsCutShortOnlyWhereItWouldNotFit) {
    // 127 two-byte characters make 254 bytes, so with the trailing 'a' the two-byte case's base
    // name is 255 bytes.
    std::string accents;
    for (int i = 0; i < 127; ++i) {
        accents += "\xC3\xA9"; // U+00E9 in UTF-8
    }
    struct Case {
        const char* name;
        std::string baseName;
        size_t longestName; // 0: not known
        std::string stem;
    };
    // With 11 bytes reserved and a 255-byte limit, the dot and the stem may take 244 bytes, so 243
    // bytes of the base name fit. 244 'a's lose one byte, and the 255-byte accented name is cut to
    // 242 bytes, its first 121 whole characters.
    const Case cases[] = {
        {"short", "out.png", 255, ".out.png"},
        {"limit unknown", std::string(300, 'a'), 0, "." + std::string(300, 'a')},
        {"exactly fits", std::string(243, 'a'), 255, "." + std::string(243, 'a')},
        {"one byte over", std::string(244, 'a'), 255, "." + std::string(243, 'a')},
        // 243 bytes would end in the first half of the 122nd character.
        {"two-byte characters", accents + "a", 255, "." + accents.substr(0, 242)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_cli::HiddenStemFor(c.baseName, 11, c.longestName), c.stem);
    }
}

} // namespace
