// tarnvell-render as a separate process, in what only POSIX systems offer: an address-space limit (ulimit),
// the memory accounting of reaped children, signals, /dev/stdout and symbolic links as POSIX has them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/png_io.h"
#include "render_cli_run.h"

namespace {

using namespace render_cli_test;

std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Resident memory of the largest renderer run so far (the kernel's maximum over reaped children).
[[maybe_unused]] long LargestChildResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

TEST(RenderCli, ManyFramesNeedNoMoreMemoryThanAFew) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory on purpose";
#else
    ScratchDir dir;
    const std::vector<std::string> look = {"--depth", "32", "--blur", "3"};
    ASSERT_EQ(RunRenderer(dir, With(look, {"--frames", "4", "few.png"})).exitCode, 0);
    const long few = LargestChildResidentKiB();
    ASSERT_EQ(RunRenderer(dir, With(look, {"--frames", "40", "many.png"})).exitCode, 0);
    const long many = LargestChildResidentKiB();
    // A float frame of the pattern is 3.6 MiB; keeping one a frame would add over 120 MiB.
    EXPECT_LT(many - few, 40 * 1024) << few << " KiB for 4 frames, " << many << " KiB for 40";
#endif
}

// A picture too large for the address space left to the renderer: the run says so in words, not in the
// C++ library's name for it, and leaves no temporary file. The limit leaves the program itself (under
// 20 MB) room to start; the picture's samples alone need 72 MB.
TEST(RenderCli, PictureTooLargeForTheMemoryLeftEndsWithOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit could leave";
#else
    ScratchDir dir;
    PngImage picture;
    picture.width = 6000;
    picture.height = 6000;
    picture.channels = 1;
    picture.samples.assign(static_cast<size_t>(picture.width) * picture.height, 90);
    render_cli::WritePng(dir.File("big.png"), picture);
    picture.samples = {};

    const std::string command = "cd " + Quote(dir.Path()) + " && ulimit -v 50000 && " +
                                Quote(TARNVELL_RENDER_PATH) + " big.png out.png 2>" +
                                Quote(dir.File(".stderr"));
    const int status = std::system(command.c_str());
    RunResult run;
    run.err = ReadText(dir.File(".stderr"));
    std::remove(dir.File(".stderr").c_str());

    ASSERT_TRUE(WIFEXITED(status)) << "the renderer must not crash\n" << run.err;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(run.OwnErrorLines(), std::vector<std::string>{"tarnvell-render: out of memory"}) << run.err;
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"big.png"}) << "no output and no temporary file";
#endif
}

// The renderer under an address-space limit that leaves room for the process, the picture and the
// render targets but not for the input's upload as well: OpenGL itself fails the allocation, and the frame
// must fail instead of writing a picture drawn from an empty texture. The limit sits well inside the band
// measured on llvmpipe for this size (upload fails from about 3.5 GB, everything fits from about 7 GB).
TEST(RenderCli, InputThatOpenGLCannotHoldFailsTheFrameAndKeepsTheEarlierOutput) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit could leave";
#else
    ScratchDir dir;
    PngImage picture;
    picture.width = 8000;
    picture.height = 8000;
    picture.channels = 1;
    picture.samples.assign(static_cast<size_t>(picture.width) * picture.height, 180);
    render_cli::WritePng(dir.File("big.png"), picture);
    picture.samples = {};
    std::ofstream(dir.File("old.png")) << "an earlier render";

    std::string command = "cd " + Quote(dir.Path()) + " && ulimit -v 5000000 && " +
                          Quote(TARNVELL_RENDER_PATH) + " --position 0 --unmult off big.png old.png";
    command += " >" + Quote(dir.File(".stdout")) + " 2>" + Quote(dir.File(".stderr"));
    const int status = std::system(command.c_str());
    const std::string out = ReadText(dir.File(".stdout"));
    const std::string err = ReadText(dir.File(".stderr"));

    ASSERT_TRUE(WIFEXITED(status)) << "the renderer must not crash\n" << err;
    EXPECT_NE(WEXITSTATUS(status), 0) << out << err;
    // The renderer passes the effect's diagnostics on to its standard error.
    EXPECT_NE(err.find("OUT_OF_MEMORY | "), std::string::npos) << "the drain still prints\n" << err;
    EXPECT_NE(err.find("tarnvell-render: the effect returned error 4 (out of memory) for smart render"),
              std::string::npos)
        << err;
    EXPECT_EQ(ReadText(dir.File("old.png")), "an earlier render");
#endif
}

// The renderer is told to stop while it renders: its unfinished files go, the earlier output stays, and it
// ends by the signal as if it had not caught it.
// Its Windows counterpart, Ctrl+Break sent with GenerateConsoleCtrlEvent to a child in a process group of
// its own, is not tested: Wine 8 refuses that call (ERROR_INVALID_ACCESS) for a program started from a
// Unix process, where Windows delivers the event to every process of the group attached to the console.
TEST(RenderCli, InterruptedOrTerminatedRunLeavesNoTemporaryFile) {
    for (int stopSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(stopSignal));
        ScratchDir dir;
        std::ofstream(dir.File("out.png")) << "an earlier render";
        char logPattern[] = "/tmp/tarnvell-cli-log-XXXXXX";
        const int log = mkstemp(logPattern);
        ASSERT_GE(log, 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A test runner may have left these ignored; an interactive user's program would not have.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            if (chdir(dir.Path().c_str()) == 0 && dup2(log, STDERR_FILENO) >= 0) {
                execl(TARNVELL_RENDER_PATH, "tarnvell-render", "--frames", "1000000", "--raw", "out.raw",
                      "out.png", static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        close(log);
        // Wait for the first frame: by then both outputs are pending.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (ReadText(logPattern).find("frame 1/") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(dir.Entries().size(), 3u) << "the output and two temporary files while rendering";
        kill(child, stopSignal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string logText = ReadText(logPattern);
        std::remove(logPattern);
        ASSERT_TRUE(WIFSIGNALED(status)) << logText;
        EXPECT_EQ(WTERMSIG(status), stopSignal);
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.png"});
        EXPECT_EQ(ReadText(dir.File("out.png")), "an earlier render");
    }
}

// An output named /dev/stdout is the program's standard output, whatever that is; the effect's own
// diagnostics never mix into it.
TEST(RenderCli, StandardOutputAsTheOutputIsWrittenIntoAPipeOrItsFile) {
    ScratchDir dir;
    render_cli::WritePng(dir.File("in.png"), RampPicture(12, 9));
    const std::string render = "cd " + Quote(dir.Path()) + " && " + Quote(TARNVELL_RENDER_PATH) +
                               " --position 0 --unmult off in.png ";
    ASSERT_EQ(std::system((render + "direct.png 2>/dev/null").c_str()), 0);
    const std::string expected = ReadText(dir.File("direct.png"));
    ASSERT_FALSE(expected.empty());

    ASSERT_EQ(std::system((render + "/dev/stdout 2>/dev/null | cat >piped.png").c_str()), 0);
    EXPECT_EQ(ReadText(dir.File("piped.png")), expected) << "through a pipe";

    ASSERT_EQ(symlink("redirected.png", dir.File("link.png").c_str()), 0);
    ASSERT_EQ(std::system((render + "/dev/stdout 2>/dev/null >link.png").c_str()), 0);
    EXPECT_EQ(ReadText(dir.File("redirected.png")), expected) << "into a file, through a symbolic link";
    struct stat info {};
    ASSERT_EQ(lstat(dir.File("link.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(dir.Entries(),
              (std::set<std::string>{"in.png", "direct.png", "piped.png", "link.png", "redirected.png"}));
}

} // namespace
