// tarnvell-render with what a POSIX shell hands it: a descriptor open on a file at some position, and a
// signal that the shell's caller ignores (nohup).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/png_io.h"
#include "render_cli_run.h"
#include "renderer_process_posix.h"

namespace {

using namespace render_cli_test;

// A descriptor open for reading and writing on a file that holds older bytes (`exec 3<>file`) is written
// at its position, over those bytes, and the bytes after the PNG stay: never appended after them.
TEST(RenderCli, ADescriptorOpenOverOlderBytesIsWrittenAtItsPosition) {
    ScratchDir dir;
    render_cli::WritePng(dir.File("in.png"), RampPicture(12, 9));
    const std::string render = ShellQuote(TARNVELL_RENDER_PATH) + " --position 0 --unmult off in.png 2>>" +
                               ShellQuote(dir.File("log.txt"));
    ASSERT_EQ(std::system(("cd " + ShellQuote(dir.Path()) + " && " + render + " direct.png").c_str()), 0);
    const std::string png = ReadText(dir.File("direct.png"));
    ASSERT_FALSE(png.empty());

    std::string older;
    while (older.size() < png.size() + 100) {
        older += "older bytes ";
    }
    // The descriptor at the file's start, and 5 bytes in (dd reads them through the shared position).
    for (size_t position : {size_t{0}, size_t{5}}) {
        SCOPED_TRACE(position);
        std::ofstream(dir.File("over.bin"), std::ios::binary) << older;
        const std::string script = "exec 3<>over.bin && dd bs=1 count=" + std::to_string(position) +
                                   " <&3 >/dev/null 2>&1 && " + render + " /dev/fd/3";
        ASSERT_EQ(std::system(("cd " + ShellQuote(dir.Path()) + " && " + script).c_str()), 0)
            << ReadText(dir.File("log.txt"));
        EXPECT_EQ(ReadText(dir.File("over.bin")),
                  older.substr(0, position) + png + older.substr(position + png.size()));
    }
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.png", "log.txt", "direct.png", "over.bin"}));
}

// The last "frame N/" the log shows, 0 before the first.
int LastFrame(const std::string& log) {
    const size_t at = log.rfind("frame ");
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 6);
}

// Started by nohup, which ignores hang-ups for the program it runs: a hang-up does not end the run, which
// goes on rendering until it is asked to terminate.
TEST(RenderCli, UnderNohupAHangUpDoesNotEndTheRun) {
    ScratchDir dir;
    std::ofstream(dir.File("out.png")) << "an earlier render";
    const std::string logPath = dir.File("log.txt");
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(log, 0);
    const pid_t child = fork();
    if (child == 0) {
        StartLikeAnInteractiveProgram();
        if (chdir(dir.Path().c_str()) == 0 && dup2(log, STDOUT_FILENO) >= 0 &&
            dup2(log, STDERR_FILENO) >= 0) {
            execlp("nohup", "nohup", TARNVELL_RENDER_PATH, "--frames", "1000000", "out.png",
                   static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    ASSERT_GE(child, 0);
    close(log);

    // Waits until the log shows frame `frame`; false when the run ended first or took far too long.
    int status = 0;
    bool ended = false;
    const auto reaches = [&](int frame) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (LastFrame(ReadText(logPath)) < frame && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return LastFrame(ReadText(logPath)) >= frame;
    };
    ASSERT_TRUE(reaches(1)) << ReadText(logPath);
    const int hungUpAt = LastFrame(ReadText(logPath));
    ASSERT_EQ(kill(child, SIGHUP), 0);
    EXPECT_TRUE(reaches(hungUpAt + 2)) << "two more frames after the hang-up\n" << ReadText(logPath);
    if (!ended) {
        kill(child, SIGTERM);
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadText(logPath);
    EXPECT_EQ(WTERMSIG(status), SIGTERM) << "ended by the request to terminate, not by the hang-up";
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out.png", "log.txt"}));
    EXPECT_EQ(ReadText(dir.File("out.png")), "an earlier render");
}

} // namespace
