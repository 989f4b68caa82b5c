// Output files and what only POSIX systems have: symbolic links, FIFOs, devices, owners and permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "render/pending_file.h"
#include "scratch_dir.h"

namespace {

using render_cli_test::ReadText;
using render_cli_test::ScratchDir;

// Writes the text through a PendingFile and commits it, then reads the path back, which follows a
// link to whatever file it now reaches.
std::string CommitText(const std::string& target, const std::string& text) {
    render_cli::PendingFile pending(target);
    std::fputs(text.c_str(), pending.Stream());
    pending.Commit();
    return ReadText(target);
}

TEST(PendingFile, ASymbolicLinkKeepsPointingAtTheReplacedFile) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
    std::ofstream(dir.File("real/out.png")) << "old";
    struct Case {
        const char* link;
        const char* pointsAt; // as written in the link
        const char* file;     // the file that must get the content
    };
    const Case cases[] = {
        {"relative.png", "real/out.png", "real/out.png"},
        {"absolute.png", nullptr, "real/out.png"}, // the absolute path of the same file
        {"chain.png", "relative.png", "real/out.png"},
        {"dangling.png", "real/new.png", "real/new.png"}, // the file does not exist yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string link = dir.File(c.link);
        // A null pointsAt stands for the absolute path of real/out.png, which is known only once
        // the scratch directory exists.
        const std::string pointsAt = c.pointsAt ? c.pointsAt : dir.File("real/out.png");
        ASSERT_EQ(symlink(pointsAt.c_str(), link.c_str()), 0);
        // Each case writes its link's own name, so the text read from the file in the third column
        // shows which write reached it.
        EXPECT_EQ(CommitText(link, c.link), c.link);
        EXPECT_EQ(ReadText(dir.File(c.file)), c.link);
        // The link must survive with its original text, because a regular file put at the link's
        // name would make readlink fail.
        std::vector<char> target(4096);
        const ssize_t length = readlink(link.c_str(), target.data(), target.size());
        ASSERT_GT(length, 0) << "still a link";
        EXPECT_EQ(std::string(target.data(), static_cast<size_t>(length)), pointsAt);
    }
    struct stat info {};
    ASSERT_EQ(stat(dir.File("real").c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 2u) << "no temporary file left beside the replaced one";
}

TEST(PendingFile, AFifoOrADeviceIsWrittenIntoNotReplaced) {
    ScratchDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader starts on its own thread before the PendingFile is made, since opening a FIFO for
    // writing waits until a reader has it open. The read ends when the writer closes at the end of
    // the block.
    std::future<std::string> read = std::async(std::launch::async, [&] { return ReadText(fifo); });
    {
        render_cli::PendingFile pending(fifo);
        std::fputs("streamed", pending.Stream());
        pending.Commit();
    }
    EXPECT_EQ(read.get(), "streamed");
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is still there for its reader";
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"pipe"});

    // /dev/null swallows the text, so reading it back gives nothing, and it must still be the
    // character device afterwards.
    EXPECT_EQ(CommitText("/dev/null", "discarded"), "");
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(PendingFile, AFileThisUserMayNotWriteIsRefusedAndKept) {
    ScratchDir dir;
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner; // owned by a user that is not us (and in no group of ours)
        bool accepted;
    };
    // Judged by the permission bits for this user's class, also when running as an administrator.
    const Case cases[] = {
        {"read-only, another user's", 0444, true, false},
        {"writable by its owner only, another user's", 0644, true, false},
        {"read-only, ours", 0444, false, false},
        {"writable by everyone, another user's", 0666, true, true},
        {"ours, private", 0600, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.File("out.png");
        std::ofstream(target) << "old";
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        // Owner uid geteuid()+4242 and gid 4242 put this process in the others class, so 0644
        // gives it only read and is refused, while 0666 is accepted. The chown needs privilege;
        // without it the whole test is skipped, including the cases not yet run.
        if (c.otherOwner && chown(target.c_str(), geteuid() + 4242, 4242) != 0) {
            GTEST_SKIP() << "cannot give a file to another user here";
        }
        if (c.accepted) {
            EXPECT_EQ(CommitText(target, "new"), "new");
            struct stat info {};
            ASSERT_EQ(stat(target.c_str(), &info), 0);
            // Masked with 0777 so that only the rwx bits are compared, not the file type.
            EXPECT_EQ(info.st_mode & 0777, c.mode) << "a replaced file keeps its permissions";
        } else {
            try {
                render_cli::PendingFile pending(target);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()),
                          "cannot write '" + target + "': the file is read-only for this user");
            }
            EXPECT_EQ(ReadText(target), "old");
        }
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.png"});
        // Removed so that each case starts from a new out.png with its own owner and mode.
        std::remove(target.c_str());
    }
}

// A name as long as the directory allows (255 bytes here) is written, though its temporary file's name
// cannot be that name with a suffix added.
TEST(PendingFile, ANameAsLongAsTheDirectoryAllowsIsWritten) {
    ScratchDir dir;
    // pathconf gives the longest name in bytes, or -1 when that is unknown; such values and
    // implausible ones skip the test.
    const long longest = pathconf(dir.Path().c_str(), _PC_NAME_MAX);
    if (longest < 20 || longest > 4000) {
        GTEST_SKIP() << "this file system's longest name is " << longest;
    }
    std::string accents;
    // Fills the limit with two-byte characters: for a 255-byte limit that is 127 of them, 254
    // bytes.
    while (accents.size() + 2 <= static_cast<size_t>(longest)) {
        accents += "\xC3\xA9";
    }
    // For a 255-byte limit the 'a' name is 243 bytes. The last name is 126 accented characters
    // (252 bytes) and 3 'd's, 255 bytes in all, so a stem cut to fit ends inside the accented run,
    // where a character could be split.
    const std::string names[] = {
        std::string(static_cast<size_t>(longest) - 12, 'a'), // the temporary name just fits
        std::string(static_cast<size_t>(longest) - 11, 'b'),
        std::string(static_cast<size_t>(longest), 'c'),
        accents.substr(0, accents.size() - 2) +
            std::string(static_cast<size_t>(longest) - accents.size() + 2, 'd'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        EXPECT_EQ(CommitText(dir.File(name), "long"), "long");
        // The set must hold exactly the full name, so a cut or altered target name fails here as
        // well as a leftover temporary file.
        EXPECT_EQ(dir.Entries(), std::set<std::string>{name}) << "no temporary file left";
        std::remove(dir.File(name).c_str());
    }
}

} // namespace
