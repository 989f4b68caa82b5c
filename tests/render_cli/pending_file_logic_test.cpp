// Output files appear whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "testhost/pending_file.h"

namespace {

class ScratchDir {
  public:
    ScratchDir() {
        char pattern[] = "/tmp/tarnvell-pending-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        DIR* dir = opendir(path_.c_str());
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
        return names;
    }

  private:
    std::string path_;
};

std::string Content(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PendingFile, CommitReplacesTheTargetWithTheWrittenContent) {
    ScratchDir dir;
    const std::string target = dir.File("out.png");
    std::ofstream(target) << "old";
    {
        render_cli::PendingFile pending(target);
        std::ofstream(pending.TemporaryPath()) << "new";
        EXPECT_EQ(Content(target), "old") << "the target is untouched until the commit";
        pending.Commit();
    }
    EXPECT_EQ(Content(target), "new");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.png"});
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "the usual permissions, not the temporary file's 0600";
}

TEST(PendingFile, WithoutCommitNothingIsLeftAndAnOldTargetStays) {
    ScratchDir dir;
    std::ofstream(dir.File("kept.png")) << "old";
    {
        render_cli::PendingFile fresh(dir.File("fresh.png"));
        render_cli::PendingFile kept(dir.File("kept.png"));
        std::ofstream(fresh.TemporaryPath()) << "partial";
        std::ofstream(kept.TemporaryPath()) << "partial";
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"kept.png"});
    EXPECT_EQ(Content(dir.File("kept.png")), "old");
}

TEST(PendingFile, AnUnwritablePlaceIsReportedWithTheTargetsName) {
    ScratchDir dir;
    const std::string target = dir.File("missing/out.png");
    try {
        render_cli::PendingFile pending(target);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot write '" + target + "': No such file or directory");
    }
}

} // namespace
